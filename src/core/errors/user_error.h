#pragma once

#include <QString>
#include <QStringView>
#include <exception>
#include <optional>

class AppException;

// The failures a user meets that the application explains in Chinese: the account service's
// error codes, the kinds of failure the application itself reports, and the engine's codes
// that reach the connection-failure notice.
enum class UserError {
  // account service
  invalidEmail,
  invalidPassword,
  emailTaken,
  invalidVerificationCode,
  invalidCredentials,
  sessionExpired,
  invalidResetCode,
  redeemCodeInvalid,
  redeemCodeUsed,
  freeWeekClaimed,
  subscriptionInactive,
  deviceLimitReached,
  deviceNotFound,
  unknownPlan,
  unknownCountry,
  orderNotFound,
  orderPaid,
  orderExpired,
  // kinds of failure without a code of their own
  serviceUnreachable,
  serverFailed,
  storageFailed,
  // engine and bridge
  vpnBusy,
  disconnectRequired,
  kernelMissing,
  kernelGeoDataMissing,
  kernelUntrusted,
  kernelHomeUnavailable,
  kernelConfigRejected,
  kernelStartFailed,
  kernelListenerUnavailable,
  exitUnreachable,
  proxyPortUnavailable,
  proxyApplyFailed,
  proxyJournalFailed,
  proxyRestoreFailed,
  runtimeFilesUnavailable,
  profileInvalid,
  tunServiceUnavailable,
  tunNotAuthorized,
  tunAuthorityUnavailable,
  tunKernelUntrusted,
  tunRouteUnavailable,
  tunDisconnectFailed,
};

// The failure a snake_case code of the account service or the engine names; nothing for a code
// the application does not know.
std::optional<UserError> parseUserError(QStringView code);

// The failure behind an error: a native code behind it, else the account service's code, else
// its kind (unreachable, a server failure of status 500 and up, the secure store) where the
// application's message is English. Nothing where the application has no text of its own.
std::optional<UserError> userErrorOf(const AppException& error);
std::optional<UserError> userErrorOf(const std::exception_ptr& error);

// The application's Chinese text for a failure.
QString chineseText(UserError error);

// What a page shows for an account-service failure: the Chinese text where the application has
// one, else the exception's own message.
QString userMessage(const AppException& error);

// How to get the TUN service on this system (its own file per platform).
QString tunServiceUnavailableText();
