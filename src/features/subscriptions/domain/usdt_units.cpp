/*
 * Normalises and formats amounts purely as text, so their length is not limited by a number type.
 */
#include "features/subscriptions/domain/usdt_units.h"

namespace UsdtUnits {

std::optional<QString> parse(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (const QChar character : text) {
    if (character < QLatin1Char('0') || character > QLatin1Char('9')) return std::nullopt;
  }
  qsizetype firstSignificant = 0;
  // Stopping before the last character keeps one digit, so "000" gives "0" and "0070" gives "70".
  while (firstSignificant < text.size() - 1 && text[firstSignificant] == QLatin1Char('0')) {
    ++firstSignificant;
  }
  return text.mid(firstSignificant);
}

QString formatUnits(const QString& digits) {
  constexpr int kDecimals = 6;
  // Seven characters guarantee a digit before the point: "1" becomes "0000001", then "0.000001".
  const QString padded = digits.rightJustified(kDecimals + 1, QLatin1Char('0'));
  return padded.left(padded.size() - kDecimals) + QLatin1Char('.') + padded.right(kDecimals);
}

}  // namespace UsdtUnits
