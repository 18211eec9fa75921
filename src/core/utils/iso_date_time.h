#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Parses ISO-8601 date or date-time text: "2025-03-01", "20250301", "2025-03-01T08:30",
// "2025-03-01 08:30:15.250+08:00", "…Z". Time, seconds, fraction and zone are optional; a time
// without a zone is local time. Nothing when the text does not parse, names no real instant, or
// names one outside the years 1 to 9999 in UTC (which formatIsoDateTimeUtc could not write).
std::optional<QDateTime> parseIsoDateTime(const QString& text);

// UTC ISO-8601 text in extended format with milliseconds and "Z": "2025-03-01T00:30:15.250Z".
QString formatIsoDateTimeUtc(const QDateTime& value);
