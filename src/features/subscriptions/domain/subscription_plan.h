#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json_fwd.hpp>

// One plan of the public catalogue. Immutable.
class SubscriptionPlan {
 public:
  SubscriptionPlan(QString id, QString name, qint64 durationDays, qint64 priceCents);

  // Reads a catalogue entry; raises FormatException when "id", "name" or "currency" is neither
  // a string nor null. Integers are read leniently: a JSON integer as sent, another number
  // truncated toward zero, anything else 0.
  static SubscriptionPlan fromJson(const nlohmann::json& json);

  const QString& id() const { return _id; }
  const QString& name() const { return _name; }
  qint64 durationDays() const { return _durationDays; }
  // Hundredths of one USDT.
  qint64 priceCents() const { return _priceCents; }

 private:
  QString _id;
  QString _name;
  qint64 _durationDays;
  qint64 _priceCents;
};
