#include "app/flow/connection_failure_text.h"

#include <gtest/gtest.h>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"
#include "core/errors/platform_exception.h"
#include "core/errors/state_error.h"

namespace {

TEST(ConnectionFailureText, ShowsTheCodeAndMessageOfEachKindOfFailure) {
  const auto native = std::make_exception_ptr(PlatformException(
      QStringLiteral("vpn_busy"), QStringLiteral("A VPN operation is already in progress.")));
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* text;
  };
  const Case cases[] = {
      {"application error over a native one",
       std::make_exception_ptr(AppException(AppExceptionType::unexpected,
                                            QStringLiteral("Busy.\nlater"), {.cause = native})),
       "连接失败（错误码：vpn_busy）Busy.\nlater"},
      {"refusal with a status",
       std::make_exception_ptr(
           AppException(AppExceptionType::api, QStringLiteral("拒绝"), {.statusCode = 403})),
       "连接失败（错误码：403）拒绝"},
      {"application error of a kind",
       std::make_exception_ptr(AppException(AppExceptionType::network,
                                            QStringLiteral("Failed to reach the VPN service."))),
       "连接失败（错误码：network）Failed to reach the VPN service."},
      {"native error", native,
       "连接失败（错误码：vpn_busy）A VPN operation is already in progress."},
      {"native error without a message",
       std::make_exception_ptr(PlatformException(QStringLiteral("mihomo_missing"))),
       "连接失败（错误码：mihomo_missing）mihomo_missing"},
      {"state error",
       std::make_exception_ptr(StateError(QStringLiteral("VPN tunnel did not report connected."))),
       "连接失败（错误码：state_error）Bad state: VPN tunnel did not report connected."},
      {"anything else", std::make_exception_ptr(FormatException(QStringLiteral("Bad."))),
       "连接失败（错误码：FormatException）FormatException: Bad."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectionFailureText(c.error).toStdString(), c.text) << c.name;
  }
}

}  // namespace
