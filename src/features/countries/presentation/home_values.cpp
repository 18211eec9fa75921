/*
 * Pure calculations for the home and region pages: choosing a region from the catalogue and
 * wording the membership state. The current time is passed in rather than read, so results depend
 * on the arguments and, for dates, the local time zone.
 */
#include "features/countries/presentation/home_values.h"

#include <QTimeZone>

std::optional<CountrySummary> selectedCountry(const QList<CountrySummary>& catalogue,
                                              const QString& preferredCode) {
  if (catalogue.isEmpty()) return std::nullopt;
  const QString wanted = preferredCode.trimmed().toUpper();
  if (!wanted.isEmpty()) {
    for (const CountrySummary& country : catalogue) {
      if (country.code().toUpper() == wanted) return country;
    }
  }
  // A stale preference never leaves the home page without a region.
  return catalogue.front();
}

bool isPreferredRow(const CountrySummary& country, const QString& preferredCode) {
  // Unlike selectedCountry this does not trim, so a preference of " hk" selects HK there but marks
  // no row here.
  return country.code().toUpper() == preferredCode.toUpper();
}

qint64 daysRemaining(const QDateTime& end, const QDateTime& now) {
  const qint64 milliseconds = now.msecsTo(end);
  if (milliseconds < 0) return 0;
  constexpr qint64 kDay = 24LL * 60 * 60 * 1000;
  // With 36 hours left the division gives 1 and the result is 2; at the exact end it is still 1.
  return milliseconds / kDay + 1;
}

QString formatDate(const QDateTime& end) {
  return end.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString SubscriptionInfo::text() const {
  if (!active || !remainingDays) return label;
  return label + QStringLiteral(" · 剩 ") + QString::number(*remainingDays) + QStringLiteral(" 天");
}

SubscriptionInfo subscriptionInfo(const std::optional<QDateTime>& membershipEnd,
                                  const QDateTime& now) {
  if (!membershipEnd) return {QStringLiteral("未订阅"), false, std::nullopt};
  const qint64 days = daysRemaining(*membershipEnd, now);
  // A membership that has not ended yields at least 1, so 0 can stand for expired.
  if (days > 0) return {QStringLiteral("已订阅"), true, days};
  return {QStringLiteral("已到期 · ") + formatDate(*membershipEnd), false, std::nullopt};
}
