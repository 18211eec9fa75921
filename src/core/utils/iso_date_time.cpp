#include "core/utils/iso_date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Extended and basic formats, a space or "T" between date and time, "." or "," before the
// fraction, and a zone of "Z", "±hh", "±hhmm" or "±hh:mm". Anchored as a whole: "$" alone would
// also accept a trailing newline.
const QRegularExpression& isoPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
      R"((\d{4})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?Z| ?([-+])(\d\d)(?::?(\d\d))?)?)?)")));
  return pattern;
}

// Years the ISO writer can give back as text; beyond them it writes "" and the value is lost.
constexpr int kFirstWritableYear = 1;
constexpr int kLastWritableYear = 9999;

int number(const QRegularExpressionMatch& match, int group) {
  return match.capturedView(group).isEmpty() ? 0 : match.capturedView(group).toInt();
}

}  // namespace

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
  const QRegularExpressionMatch match = isoPattern().match(text);
  if (!match.hasMatch()) return std::nullopt;

  const QDate date(number(match, 1), number(match, 2), number(match, 3));
  // Only the first three fraction digits fit a millisecond clock; the rest are cut.
  const QString fraction = match.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
  const QTime time(number(match, 4), number(match, 5), number(match, 6), fraction.toInt());
  if (!date.isValid() || !time.isValid()) return std::nullopt;

  QDateTime value;
  if (match.capturedView(8).isEmpty()) {
    value = QDateTime(date, time, QTimeZone::systemTimeZone());
    // A local time that falls into a daylight-saving gap names no instant.
    if (value.isValid() && value.time() != time) return std::nullopt;
  } else if (match.capturedView(9).isEmpty()) {
    value = QDateTime(date, time, QTimeZone::utc());
  } else {
    const int hours = number(match, 10);
    const int minutes = number(match, 11);
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int sign = match.capturedView(9) == QLatin1String("-") ? -1 : 1;
    value = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
  }
  if (!value.isValid()) return std::nullopt;
  const QDateTime utc = value.toUTC();
  const int year = utc.date().year();
  if (year < kFirstWritableYear || year > kLastWritableYear) return std::nullopt;
  return utc;
}

QString formatIsoDateTimeUtc(const QDateTime& value) {
  return value.toUTC().toString(Qt::ISODateWithMs);
}
