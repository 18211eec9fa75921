/*
 * Turns an error into the Chinese text a page shows, in two steps: the error is first reduced to a
 * UserError, then that value is turned into text. The reduction tries the most specific evidence
 * first, namely a native exception's code, then the account service's code, then the general kind
 * of failure. Codes from the service and the engine share one table, so a code must mean the same
 * in both. When no step names a failure, userMessage falls back to the exception's own message.
 */
#include "core/errors/user_error.h"

#include <array>
#include <utility>

#include "core/errors/app_exception.h"
#include "core/errors/platform_exception.h"

namespace {

// One row of the lookup table. The code points at a null-terminated literal, which lets the table
// be built at compile time.
struct NamedError {
  const char16_t* code;
  UserError error;
};

// Several codes of one cause share a text: the code itself still shows beside it where the
// page shows codes.
constexpr std::array kCodes{
    NamedError{u"invalid_email", UserError::invalidEmail},
    NamedError{u"invalid_password", UserError::invalidPassword},
    NamedError{u"email_taken", UserError::emailTaken},
    NamedError{u"invalid_verification_code", UserError::invalidVerificationCode},
    NamedError{u"invalid_credentials", UserError::invalidCredentials},
    NamedError{u"unauthorized", UserError::sessionExpired},
    NamedError{u"invalid_reset_code", UserError::invalidResetCode},
    NamedError{u"redeem_code_invalid", UserError::redeemCodeInvalid},
    NamedError{u"redeem_code_used", UserError::redeemCodeUsed},
    NamedError{u"free_week_claimed", UserError::freeWeekClaimed},
    NamedError{u"subscription_inactive", UserError::subscriptionInactive},
    NamedError{u"device_limit_reached", UserError::deviceLimitReached},
    NamedError{u"device_not_found", UserError::deviceNotFound},
    NamedError{u"unknown_plan", UserError::unknownPlan},
    NamedError{u"unknown_country", UserError::unknownCountry},
    NamedError{u"order_not_found", UserError::orderNotFound},
    NamedError{u"order_paid", UserError::orderPaid},
    NamedError{u"order_expired", UserError::orderExpired},
    NamedError{u"internal_error", UserError::serverFailed},
    NamedError{u"vpn_busy", UserError::vpnBusy},
    NamedError{u"disconnect_required", UserError::disconnectRequired},
    NamedError{u"mihomo_missing", UserError::kernelMissing},
    NamedError{u"mihomo_geo_missing", UserError::kernelGeoDataMissing},
    NamedError{u"mihomo_untrusted", UserError::kernelUntrusted},
    NamedError{u"mihomo_home_unavailable", UserError::kernelHomeUnavailable},
    NamedError{u"mihomo_config_check_failed", UserError::kernelConfigRejected},
    NamedError{u"mihomo_config_check_timeout", UserError::kernelConfigRejected},
    NamedError{u"mihomo_config_invalid", UserError::kernelConfigRejected},
    NamedError{u"mihomo_start_failed", UserError::kernelStartFailed},
    NamedError{u"mihomo_exited", UserError::kernelStartFailed},
    NamedError{u"mihomo_job_failed", UserError::kernelStartFailed},
    NamedError{u"mihomo_listener_unavailable", UserError::kernelListenerUnavailable},
    NamedError{u"proxy_exit_unreachable", UserError::exitUnreachable},
    NamedError{u"proxy_port_unavailable", UserError::proxyPortUnavailable},
    NamedError{u"proxy_apply_failed", UserError::proxyApplyFailed},
    NamedError{u"proxy_access_denied", UserError::proxyApplyFailed},
    NamedError{u"proxy_journal_failed", UserError::proxyJournalFailed},
    NamedError{u"proxy_restore_failed", UserError::proxyRestoreFailed},
    NamedError{u"runtime_dir_unavailable", UserError::runtimeFilesUnavailable},
    NamedError{u"config_write_failed", UserError::runtimeFilesUnavailable},
    NamedError{u"controller_secret_failed", UserError::runtimeFilesUnavailable},
    NamedError{u"invalid_reality_config", UserError::profileInvalid},
    NamedError{u"invalid_tun_profile", UserError::profileInvalid},
    NamedError{u"invalid_routing_mode", UserError::profileInvalid},
    NamedError{u"invalid_capture_mode", UserError::profileInvalid},
    NamedError{u"invalid_proxy_port", UserError::profileInvalid},
    NamedError{u"tun_service_failed", UserError::tunServiceUnavailable},
    NamedError{u"tun_not_authorized", UserError::tunNotAuthorized},
    NamedError{u"tun_authority_unavailable", UserError::tunAuthorityUnavailable},
    NamedError{u"tun_kernel_untrusted", UserError::tunKernelUntrusted},
    NamedError{u"tun_route_unavailable", UserError::tunRouteUnavailable},
    NamedError{u"tun_disconnect_failed", UserError::tunDisconnectFailed},
};

// Some failures already carry the application's own Chinese message (an unreadable device
// identifier, the password-reset service's texts): those are left as they are.
bool writtenInChinese(const QString& message) {
  for (const QChar character : message) {
    // One Han character is enough, so "错误 500" counts as Chinese. An empty message or one of only
    // Latin letters and digits does not.
    if (character.script() == QChar::Script_Han) return true;
  }
  return false;
}

// The last resort, used when no known code names the failure.
std::optional<UserError> kindError(const AppException& error) {
  // Comes before the switch so that a specific Chinese message is not replaced by a general one. A
  // known code is looked up earlier and still wins over such a message.
  if (writtenInChinese(error.message())) return std::nullopt;
  switch (error.type()) {
    case AppExceptionType::network:
      return UserError::serviceUnreachable;
    case AppExceptionType::storage:
      return UserError::storageFailed;
    case AppExceptionType::api:
      // Status 500 and 503 both give serverFailed. Status 404, or no status at all, gives nothing,
      // and the message is shown as it came.
      if (error.statusCode() && *error.statusCode() >= 500) return UserError::serverFailed;
      return std::nullopt;
    case AppExceptionType::unauthorized:
    // An unauthorized kind alone does not prove an expired session; sessionExpired comes from the
    // code "unauthorized" in the table.
    case AppExceptionType::unexpected:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Compares the whole code, case included: "order_paid" is found, while "Order_Paid" and an empty
// code give nothing. The first matching row wins, so a second row for the same code would have no
// effect.
std::optional<UserError> parseUserError(QStringView code) {
  for (const NamedError& named : kCodes) {
    if (code == QStringView(named.code)) return named.error;
  }
  return std::nullopt;
}

std::optional<UserError> userErrorOf(const AppException& error) {
  if (error.cause()) {
    try {
      // Rethrowing is the way to learn the type of the stored cause.
      std::rethrow_exception(error.cause());
    } catch (const PlatformException& cause) {
      // A native cause settles the answer even when its code is unknown: nothing is returned, and
      // neither the service code nor the kind is tried.
      return parseUserError(cause.code());
    } catch (...) {
    }
  }
  if (error.serviceCode()) {
    // An unknown service code does not end the search. With status 503 it still becomes
    // serverFailed through the kind, while with status 404 the service's message remains.
    if (const auto named = parseUserError(*error.serviceCode())) return named;
  }
  return kindError(error);
}

// For callers that hold an error of any type. Null and types other than the two caught here give
// nothing, so the caller needs a text of its own for them.
std::optional<UserError> userErrorOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const AppException& exception) {
    // Passes on to the overload above, which also looks at the cause and the service code.
    return userErrorOf(exception);
  } catch (const PlatformException& exception) {
    // A native error raised directly, not wrapped in an AppException, has only its code to go by.
    return parseUserError(exception.code());
  } catch (...) {
    return std::nullopt;
  }
}

QString userMessage(const AppException& error) {
  const std::optional<UserError> named = userErrorOf(error);
  // The fallback may be English or Chinese, as the exception's creator wrote it.
  return named ? chineseText(*named) : error.message();
}

QString chineseText(UserError error) {
  // There is no default case, so compilers that check enum switches can point out a new UserError
  // without a text. A new value with a code also needs a row in the table.
  switch (error) {
    case UserError::invalidEmail:
      return QStringLiteral("请输入有效邮箱。");
    case UserError::invalidPassword:
      // The minimum of 8 is only wording here; it has to agree with the rule that rejects the
      // password.
      return QStringLiteral("密码至少 8 位");
    case UserError::emailTaken:
      return QStringLiteral("该邮箱已注册，请直接登录。");
    case UserError::invalidVerificationCode:
      return QStringLiteral("验证码错误或已过期，请重新获取。");
    case UserError::invalidCredentials:
      return QStringLiteral("邮箱或密码错误");
    case UserError::sessionExpired:
      return QStringLiteral("登录已失效，请重新登录。");
    case UserError::invalidResetCode:
      return QStringLiteral("重置码错误或已过期，请重新获取。");
    case UserError::redeemCodeInvalid:
      return QStringLiteral("兑换码无效，请检查后重试。");
    case UserError::redeemCodeUsed:
      return QStringLiteral("该兑换码已被使用。");
    case UserError::freeWeekClaimed:
      return QStringLiteral("免费体验周已领取过。");
    case UserError::subscriptionInactive:
      return QStringLiteral("会员未开通或已到期，请先开通订阅。");
    case UserError::deviceLimitReached:
      return QStringLiteral("绑定设备已达上限，请先在设备管理中移除一台设备。");
    case UserError::deviceNotFound:
      return QStringLiteral("该设备已不存在，请刷新列表。");
    case UserError::unknownPlan:
      return QStringLiteral("该套餐已下架，请刷新后重选。");
    case UserError::unknownCountry:
      return QStringLiteral("该地区暂不可用，请选择其他地区。");
    case UserError::orderNotFound:
      return QStringLiteral("找不到该订单。");
    case UserError::orderPaid:
      return QStringLiteral("该订单已支付。");
    case UserError::orderExpired:
      return QStringLiteral("该订单已过期，请重新下单。");
    // Has no row in the table and is reached only through the network kind.
    case UserError::serviceUnreachable:
      return QStringLiteral("无法连接云帆服务，请检查网络后重试。");
    case UserError::serverFailed:
      return QStringLiteral("云帆服务暂时出错，请稍后再试。");
    // Also reached only through a kind, storage, when the message is not already Chinese.
    case UserError::storageFailed:
      return QStringLiteral("无法读写本机保存的登录信息，请稍后重试。");
    case UserError::vpnBusy:
      return QStringLiteral("上一次连接或断开仍在进行，请稍候。");
    case UserError::disconnectRequired:
      return QStringLiteral("请先断开当前连接。");
    case UserError::kernelMissing:
      return QStringLiteral("找不到代理内核 Mihomo，请重新安装云帆。");
    case UserError::kernelGeoDataMissing:
      return QStringLiteral("代理内核的地理数据文件缺失，请重新安装云帆。");
    case UserError::kernelUntrusted:
      return QStringLiteral(
          "代理内核文件未受保护（其他用户可以修改），已拒绝运行。请重新安装云帆。");
    case UserError::kernelHomeUnavailable:
      return QStringLiteral("无法准备代理内核的数据文件夹。");
    // Three codes lead here: a failed check, a check that timed out and an invalid configuration.
    // The wording has to fit all of them.
    case UserError::kernelConfigRejected:
      return QStringLiteral("代理内核未能通过连接配置的检查。");
    case UserError::kernelStartFailed:
      return QStringLiteral("代理内核未能启动。");
    case UserError::kernelListenerUnavailable:
      return QStringLiteral("代理内核未能打开本机代理端口。");
    case UserError::exitUnreachable:
      return QStringLiteral("无法经所选地区访问互联网，请换一个地区或稍后重试。");
    case UserError::proxyPortUnavailable:
      return QStringLiteral("本机没有可用的代理端口。");
    case UserError::proxyApplyFailed:
      return QStringLiteral("无法设置系统代理。");
    case UserError::proxyJournalFailed:
      // Also tells the user that the system proxy was left unchanged, so it suits only failures
      // that happen before any change.
      return QStringLiteral("无法保存系统代理的恢复记录，系统代理未作更改。");
    case UserError::proxyRestoreFailed:
      return QStringLiteral("无法恢复原来的系统代理设置。");
    case UserError::runtimeFilesUnavailable:
      return QStringLiteral("无法写入连接所需的文件。");
    // Five codes share this text, from an invalid routing mode to an invalid proxy port, so it
    // names no single setting.
    case UserError::profileInvalid:
      return QStringLiteral("连接配置无效。");
    case UserError::tunServiceUnavailable:
      // The only text not fixed here, because the advice differs by platform.
      return tunServiceUnavailableText();
    case UserError::tunNotAuthorized:
      return QStringLiteral(
          "只有本机当前活动会话的用户可以使用 TUN 模式。请在本机登录后重试，或改用系统代理模式。");
    case UserError::tunAuthorityUnavailable:
      return QStringLiteral(
          "系统授权服务（polkit）没有应答，TUN 服务已拒绝连接。请确认 polkit 正在运行后重试。");
    case UserError::tunKernelUntrusted:
      return QStringLiteral(
          "TUN 服务拒绝运行未受保护的内核文件（其他用户可以修改它们）。请重新安装云帆后重试。");
    case UserError::tunRouteUnavailable:
      return QStringLiteral("TUN 虚拟网卡未能接管网络路由。");
    case UserError::tunDisconnectFailed:
      return QStringLiteral("TUN 服务未能断开连接。");
  }
  // An empty string for a value outside the enumeration.
  return {};
}
