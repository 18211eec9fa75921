/*
 * Derives the account page's texts from an optional e-mail and membership end. The functions keep
 * no state, and the caller passes `now` in; only the date text depends on the machine, through its
 * time zone.
 */
#include "features/account/presentation/member_identity.h"

#include <cstdint>

namespace MemberIdentity {

bool isSignedIn(const std::optional<QString>& email) {
  return email && !email->trimmed().isEmpty();
}

QString displayName(const std::optional<QString>& email) {
  const QString trimmed = email ? email->trimmed() : QString();
  if (trimmed.isEmpty()) return QStringLiteral("hj2604");
  const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
  // With "@" first, `at` is 0 and left(0) would give an empty name, so "@x" stays whole.
  return at > 0 ? trimmed.left(at) : trimmed;
}

QString memberId(const std::optional<QString>& email) {
  const QString source = email ? email->trimmed().toLower() : QStringLiteral("vpn-client");
  std::uint32_t hash = 0;
  for (const QChar unit : source) {
    // 32-bit wrap-around, then the top bit cleared.
    hash = (hash * 31u + unit.unicode()) & 0x7FFFFFFFu;
  }
  // The remainder is 0 to 899999999, so the sum runs from 100000000 to 999999999.
  return QString::number(hash % 900000000u + 100000000u);
}

SubscriptionInfo subscriptionInfo(const std::optional<QDateTime>& end, const QDateTime& now) {
  if (!end) return {QStringLiteral("未订阅"), QStringLiteral("订阅到期时间：暂无"), false};
  const QString line = QStringLiteral("订阅到期时间：") + formatExpiration(*end);
  // An end exactly at `now` still counts as active.
  if (*end < now) return {QStringLiteral("已到期"), line, false};
  return {QStringLiteral("已订阅"), line, true};
}

QString formatExpiration(const QDateTime& end) {
  return end.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace MemberIdentity
