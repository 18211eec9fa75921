#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "features/countries/domain/country_summary.h"

// Values the home and region pages derive from their inputs.

// The region the next quick connect uses: the first entry whose code matches the trimmed,
// upper-cased preferred code, else the first entry; nothing for an empty catalogue.
std::optional<CountrySummary> selectedCountry(const QList<CountrySummary>& catalogue,
                                              const QString& preferredCode);

// Whether a region-page row is the preferred one: upper-cased codes equal, nothing trimmed.
bool isPreferredRow(const CountrySummary& country, const QString& preferredCode);

// Whole days left until `end` (truncated) plus one; 0 once it has passed.
qint64 daysRemaining(const QDateTime& end, const QDateTime& now);

// The end in local time as yyyy-MM-dd.
QString formatDate(const QDateTime& end);

// The home footer's membership line.
struct SubscriptionInfo {
  QString label;
  bool active = false;
  std::optional<qint64> remainingDays;

  // The label, with " · 剩 N 天" while active.
  QString text() const;
};

SubscriptionInfo subscriptionInfo(const std::optional<QDateTime>& membershipEnd,
                                  const QDateTime& now);
