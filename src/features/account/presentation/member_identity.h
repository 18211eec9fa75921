#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the account page derives from the signed-in e-mail and the membership end.
namespace MemberIdentity {

// Whether the e-mail names a signed-in account: present and not blank.
bool isSignedIn(const std::optional<QString>& email);

// The text before "@" (when "@" is not the first character), else the whole trimmed e-mail;
// "hj2604" without one.
QString displayName(const std::optional<QString>& email);

// A stable nine-digit number from the trimmed, lower-cased e-mail ("vpn-client" without one):
// the same address gives the same number on every machine.
QString memberId(const std::optional<QString>& email);

// The membership's label, end line and whether it is active at `now`.
struct SubscriptionInfo {
  QString label;
  QString endLine;
  bool active = false;
};
SubscriptionInfo subscriptionInfo(const std::optional<QDateTime>& end, const QDateTime& now);

// "2026-01-05 09:03:07" in local time.
QString formatExpiration(const QDateTime& end);

}  // namespace MemberIdentity
