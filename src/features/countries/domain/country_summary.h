#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json_fwd.hpp>

// One exit country of the service's public catalogue.
class CountrySummary {
 public:
  CountrySummary(QString code, QString name, QString flagEmoji = {}, bool premiumOnly = false,
                 qint64 onlineCount = 0);

  // Reads a catalogue entry; the snake_case key wins over the camelCase one when both are well
  // typed. Raises FormatException "Invalid country summary payload." when "code" or "name" is
  // not a string.
  static CountrySummary fromJson(const nlohmann::json& json);

  // "code", "name", "flag_emoji", "premium_only", "online_count".
  nlohmann::ordered_json toJson() const;

  const QString& code() const { return _code; }
  const QString& name() const { return _name; }
  const QString& flagEmoji() const { return _flagEmoji; }
  bool premiumOnly() const { return _premiumOnly; }
  qint64 onlineCount() const { return _onlineCount; }

  friend bool operator==(const CountrySummary&, const CountrySummary&) = default;

 private:
  QString _code;
  QString _name;
  QString _flagEmoji;
  bool _premiumOnly;
  qint64 _onlineCount;
};
