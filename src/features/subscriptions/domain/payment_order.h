#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

// A USDT (TRON) payment order for one plan. Immutable; amounts are canonical digit strings of
// millionths of one USDT.
class PaymentOrder {
 public:
  // Reads an order; raises FormatException "Invalid USDT amount." when "amount_units" or
  // "received_units" is not a string of digits, and "Invalid USDT payment order." for any
  // other broken rule.
  static PaymentOrder fromJson(const nlohmann::json& json);

  const QString& id() const { return _id; }
  const QString& planId() const { return _planId; }
  const QString& planName() const { return _planName; }
  // One of "pending", "paid", "expired", "review".
  const QString& status() const { return _status; }
  // The TRON receiving address of this order.
  const QString& address() const { return _address; }
  const QString& amountUnits() const { return _amountUnits; }
  const QString& receivedUnits() const { return _receivedUnits; }
  const QDateTime& expiresAt() const { return _expiresAt; }

  bool isPaid() const;
  // Whether the payment screen keeps asking for news of this order.
  bool shouldPoll() const;
  // The amounts with six decimals, "25.000000".
  QString amount() const;
  QString receivedAmount() const;

 private:
  PaymentOrder() = default;

  QString _id;
  QString _planId;
  QString _planName;
  QString _status;
  QString _address;
  QString _amountUnits;
  QString _receivedUnits;
  QDateTime _expiresAt;
};
