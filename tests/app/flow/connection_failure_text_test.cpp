/*
 * Checks that connectionFailureText turns a captured exception into one user-facing string: a
 * Chinese prefix holding an error code, then an explanation, the error's own message, or both.
 * Each test builds a table of exception pointers or codes with the exact text expected, then loops
 * over it. The first table covers which code is chosen for different exception types; the second
 * covers three TUN codes wrapped in an application error.
 */
#include "app/flow/connection_failure_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"
#include "core/errors/platform_exception.h"
#include "core/errors/state_error.h"

namespace {

TEST(ConnectionFailureText, ShowsTheCodeAndMessageOfEachKindOfFailure) {
  // Used both as the cause of an application error and as a failure by itself. In the wrapped case
  // its code, vpn_busy, wins over the kind "unexpected", while the message shown is the wrapper's.
  const auto native = std::make_exception_ptr(PlatformException(
      QStringLiteral("vpn_busy"), QStringLiteral("A VPN operation is already in progress.")));
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* text;
  };
  // A code with a Chinese explanation puts that first and the error's message on the next line;
  // otherwise the message directly follows the code. A status outranks both the kind and the
  // service code, so 422 with "novel" shows 422. With no native message, the code itself fills the
  // detail line, as in mihomo_missing.
  const Case cases[] = {
      {"application error over a native one",
       std::make_exception_ptr(AppException(AppExceptionType::unexpected,
                                            QStringLiteral("Busy.\nlater"), {.cause = native})),
       "连接失败（错误码：vpn_busy）上一次连接或断开仍在进行，请稍候。\nBusy.\nlater"},
      {"refusal with a status",
       std::make_exception_ptr(
           AppException(AppExceptionType::api, QStringLiteral("拒绝"), {.statusCode = 403})),
       "连接失败（错误码：403）拒绝"},
      {"application error of a kind",
       std::make_exception_ptr(AppException(AppExceptionType::network,
                                            QStringLiteral("Failed to reach the VPN service."))),
       "连接失败（错误码：network）无法连接云帆服务，请检查网络后重试。\nFailed to reach the VPN "
       "service."},
      {"application error with an unknown service code",
       std::make_exception_ptr(AppException(AppExceptionType::api, QStringLiteral("New rule."),
                                            {.statusCode = 422, .serviceCode = "novel"})),
       "连接失败（错误码：422）New rule."},
      {"native error", native,
       "连接失败（错误码：vpn_busy）上一次连接或断开仍在进行，请稍候。\nA VPN operation is already "
       "in progress."},
      {"native error without a message",
       std::make_exception_ptr(PlatformException(QStringLiteral("mihomo_missing"))),
       "连接失败（错误码：mihomo_missing）找不到代理内核 Mihomo，请重新安装云帆。\nmihomo_missing"},
      {"native error of a code the application does not know",
       std::make_exception_ptr(PlatformException(QStringLiteral("novel"), QStringLiteral("New."))),
       "连接失败（错误码：novel）New."},
      {"state error",
       std::make_exception_ptr(StateError(QStringLiteral("VPN tunnel did not report connected."))),
       "连接失败（错误码：state_error）Bad state: VPN tunnel did not report connected."},
      {"anything else", std::make_exception_ptr(FormatException(QStringLiteral("Bad."))),
       "连接失败（错误码：FormatException）FormatException: Bad."},
      {"a standard error, by its readable type name",
       std::make_exception_ptr(std::out_of_range("index 3")),
       "连接失败（错误码：std::out_of_range）index 3"},
  };
  for (const Case& c : cases) {
    // toStdString yields UTF-8, so the expected literals must be compiled as UTF-8 too. A mismatch
    // is reported with the case name and the loop continues.
    EXPECT_EQ(connectionFailureText(c.error).toStdString(), c.text) << c.name;
  }
}

TEST(ConnectionFailureText, ExplainsTheTunServiceFailuresInChineseAboveTheEnglishDetail) {
  struct Case {
    const char* code;
    // Holds only the prefix and explanation; the English detail shared by these cases is appended
    // in the comparison.
    const char* text;
  };
  const Case cases[] = {
      {"tun_not_authorized",
       "连接失败（错误码：tun_not_authorized）只有本机当前活动会话的用户可以使用 TUN "
       "模式。请在本机登录后重试，或改用系统代理模式。"},
      {"tun_authority_unavailable",
       "连接失败（错误码：tun_authority_unavailable）系统授权服务（polkit）没有应答，TUN "
       "服务已拒绝连接。请确认 polkit 正在运行后重试。"},
      {"tun_kernel_untrusted",
       "连接失败（错误码：tun_kernel_untrusted）TUN "
       "服务拒绝运行未受保护的内核文件（其他用户可以修改它们）。请重新安装云帆后重试。"},
  };
  for (const Case& c : cases) {
    // As the VPN controller wraps a native error: its English message and details.
    const auto native = std::make_exception_ptr(PlatformException(
        QString::fromUtf8(c.code), QStringLiteral("Only the user of the active local session.")));
    // The trailing "\n1314" exists only in the wrapper, so finding it in the result proves the
    // detail comes from there and keeps its line break.
    const auto error = std::make_exception_ptr(AppException(
        AppExceptionType::unexpected,
        QStringLiteral("Only the user of the active local session.\n1314"), {.cause = native}));
    EXPECT_EQ(connectionFailureText(error).toStdString(),
              std::string(c.text) + "\nOnly the user of the active local session.\n1314")
        << c.code;
  }
}

}  // namespace
