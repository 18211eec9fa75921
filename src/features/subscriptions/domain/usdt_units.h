#pragma once

#include <QString>
#include <optional>

// USDT amounts as unbounded non-negative integers of millionths, held as decimal digit strings
// so that no digit is ever lost to a fixed-width or floating-point type.
namespace UsdtUnits {

// The canonical digits of `text` (leading zeros dropped, "0" for zero), or nothing when it is
// not a non-empty string of ASCII digits.
std::optional<QString> parse(const QString& text);

// Canonical digits as an amount with exactly six decimals: "1" gives "0.000001",
// "25000000" gives "25.000000".
QString formatUnits(const QString& digits);

}  // namespace UsdtUnits
