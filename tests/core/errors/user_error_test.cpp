/*
 * Checks the route from a failure to the text a user reads. A code string is parsed into a
 * UserError, which has a Chinese text; an AppException is mapped to a UserError by the code or
 * kind it carries; and userMessage gives the translated text or falls back to the exception's own
 * message. The service cases are produced by ApiEnvelope::ensureSuccess, so they also depend on
 * that function keeping the service's code in the exception it throws.
 */
#include "core/errors/user_error.h"

#include <gtest/gtest.h>

#include <QSet>
#include <nlohmann/json.hpp>

#include "core/errors/app_exception.h"
#include "core/errors/platform_exception.h"
#include "core/network/api_envelope.h"

namespace {

// Every code the account service stand-in and the engine send for a failure a user can meet.
constexpr const char* kKnownCodes[] = {"invalid_email",
                                       "invalid_password",
                                       "email_taken",
                                       "invalid_verification_code",
                                       "invalid_credentials",
                                       "unauthorized",
                                       "invalid_reset_code",
                                       "redeem_code_invalid",
                                       "redeem_code_used",
                                       "free_week_claimed",
                                       "subscription_inactive",
                                       "device_limit_reached",
                                       "device_not_found",
                                       "unknown_plan",
                                       "unknown_country",
                                       "order_not_found",
                                       "order_paid",
                                       "order_expired",
                                       "internal_error",
                                       "vpn_busy",
                                       "disconnect_required",
                                       "mihomo_missing",
                                       "mihomo_geo_missing",
                                       "mihomo_untrusted",
                                       "mihomo_home_unavailable",
                                       "mihomo_config_check_failed",
                                       "mihomo_config_check_timeout",
                                       "mihomo_config_invalid",
                                       "mihomo_start_failed",
                                       "mihomo_exited",
                                       "mihomo_job_failed",
                                       "mihomo_listener_unavailable",
                                       "proxy_exit_unreachable",
                                       "proxy_port_unavailable",
                                       "proxy_apply_failed",
                                       "proxy_access_denied",
                                       "proxy_journal_failed",
                                       "proxy_restore_failed",
                                       "runtime_dir_unavailable",
                                       "config_write_failed",
                                       "controller_secret_failed",
                                       "invalid_reality_config",
                                       "invalid_tun_profile",
                                       "invalid_routing_mode",
                                       "invalid_capture_mode",
                                       "invalid_proxy_port",
                                       "tun_service_failed",
                                       "tun_not_authorized",
                                       "tun_authority_unavailable",
                                       "tun_kernel_untrusted",
                                       "tun_route_unavailable",
                                       "tun_disconnect_failed"};

// True as soon as one UTF-16 unit belongs to the Han script. Characters outside the basic plane
// arrive as surrogate halves and do not count, and an empty text gives false.
bool hasHan(const QString& text) {
  for (const QChar character : text) {
    if (character.script() == QChar::Script_Han) return true;
  }
  return false;
}

TEST(UserError, EveryKnownCodeHasAChineseTextAndOthersHaveNone) {
  QSet<QString> texts;
  for (const char* code : kKnownCodes) {
    const std::optional<UserError> named = parseUserError(QString::fromUtf8(code));
    // A fatal assertion, because the optional is dereferenced right after it.
    ASSERT_TRUE(named) << code;
    const QString text = chineseText(*named);
    EXPECT_TRUE(hasHan(text)) << code;
    // The set counts a repeated text once. The 52 codes must yield at least 36 distinct texts, so
    // at most 16 of them may repeat one that is already there.
    texts.insert(text);
  }
  // Codes share a text only where they name one cause.
  EXPECT_GT(texts.size(), 35);
  // Matching is exact: a different letter case or a trailing space is enough to make a known code
  // unknown.
  for (const char* code :
       {"", "http_error", "Invalid_Credentials", "invalid_credentials ", "request_id_reused"}) {
    EXPECT_FALSE(parseUserError(QString::fromUtf8(code))) << code;
  }
}

// The code is taken once from what the failure carries: a native code first, then the account
// service's own, then the kind where the application's message is English.
TEST(UserError, IsReadFromTheNativeCodeTheServiceCodeOrTheKind) {
  // Only this cause carries the code. The kind and English message wrapped around it would give no
  // UserError by themselves, as the malformed payload row shows.
  const auto native = std::make_exception_ptr(PlatformException(QStringLiteral("vpn_busy")));
  // Puts a service answer through the real judgement and returns the exception that comes out, so
  // the table does not have to know how ensureSuccess stores the service's code.
  const auto judged = [](int status, const char* body) {
    try {
      ApiEnvelope::ensureSuccess(status, QString::fromUtf8(body), QStringLiteral("signing in"));
    } catch (const AppException& error) {
      // Returns a copy, since the caught object does not outlive the handler.
      return error;
    }
    // Reached only when ensureSuccess raises nothing, so that the lambda still has a value to
    // return.
    return AppException(AppExceptionType::unexpected, QStringLiteral("no failure"));
  };
  struct Case {
    const char* name;
    AppException error;
    std::optional<UserError> expected;
  };
  // The checks after the loop pick rows by position: index 1 is the 401 and index 3 the unknown
  // code of a 4xx. New rows belong at the end, or those indices must move too. An unknown code
  // maps to nothing for a 422, where the service's message is still worth showing, but to
  // serverFailed for a 500.
  const Case cases[] = {
      {"native code behind the exception",
       AppException(AppExceptionType::unexpected, QStringLiteral("Busy."), {.cause = native}),
       UserError::vpnBusy},
      {"service code of a 401",
       judged(401, R"({"code":"invalid_credentials","message":"Invalid email or password."})"),
       UserError::invalidCredentials},
      {"service code of a 409",
       judged(409, R"({"code":"redeem_code_used","message":"This redeem code has been used."})"),
       UserError::redeemCodeUsed},
      {"unknown service code of a 4xx", judged(422, R"({"code":"novel","message":"New rule."})"),
       std::nullopt},
      {"no service code", judged(422, R"({"message":"The code is wrong."})"), std::nullopt},
      {"unknown service code of a 5xx", judged(500, R"({"code":"novel"})"),
       UserError::serverFailed},
      {"unreachable",
       AppException(AppExceptionType::network, QStringLiteral("Failed to load plans.")),
       UserError::serviceUnreachable},
      {"the application's own Chinese message",
       AppException(AppExceptionType::network, QStringLiteral("网络连接失败，请稍后重试。")),
       std::nullopt},
      {"store", AppException(AppExceptionType::storage, QStringLiteral("Failed to read.")),
       UserError::storageFailed},
      {"malformed payload",
       AppException(AppExceptionType::unexpected, QStringLiteral("Malformed refresh response.")),
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(userErrorOf(c.error), c.expected) << c.name;
    // The overload for an exception_ptr must agree with the direct one, so a caller that caught a
    // failure without knowing its type gets the same answer.
    EXPECT_EQ(userErrorOf(std::make_exception_ptr(c.error)), c.expected) << c.name;
  }
  EXPECT_EQ(userMessage(cases[1].error), QStringLiteral("邮箱或密码错误"));
  // With no UserError to translate, the service's own message is shown as it came.
  EXPECT_EQ(userMessage(cases[3].error), QStringLiteral("New rule."));
  // Translation happens only on the way to the user; the exception keeps the English text it was
  // raised with.
  EXPECT_EQ(cases[1].error.message(), QStringLiteral("Invalid email or password."));
}

}  // namespace
