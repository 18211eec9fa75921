#include "app/flow/connection_failure_text.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/format_exception.h"
#include "core/errors/platform_exception.h"
#include "core/errors/state_error.h"

namespace {

// GCC and Clang name types in their mangled form ("St13runtime_error"); MSVC's names read as is.
QString typeName(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && demangled) return QString::fromUtf8(demangled.get());
#endif
  return QString::fromUtf8(type.name());
}

}  // namespace

namespace failure_text {

QString _errorCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppException& exception) {
    if (exception.cause()) {
      try {
        std::rethrow_exception(exception.cause());
      } catch (const PlatformException& cause) {
        return cause.code();
      } catch (...) {
      }
    }
    if (exception.statusCode()) return QString::number(*exception.statusCode());
    return appExceptionTypeName(exception.type());
  } catch (const PlatformException& exception) {
    return exception.code();
  } catch (const StateError&) {
    return QStringLiteral("state_error");
  } catch (const FormatException&) {
    return QStringLiteral("FormatException");
  } catch (const std::exception& exception) {
    return typeName(typeid(exception));
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

QString _errorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppException& exception) {
    return exception.message();
  } catch (const PlatformException& exception) {
    const auto& message = exception.message();
    return message && !message->isEmpty() ? *message : exception.code();
  } catch (...) {
    return errorText(error);
  }
}

// Refusals of the TUN service that the user can act on: said in the app's own words instead of
// the service's English sentence.
std::optional<QString> tunRefusalText(const QString& code) {
  if (code == QStringLiteral("tun_not_authorized")) {
    return QStringLiteral(
        "只有本机当前活动会话的用户可以使用 TUN 模式。请在本机登录后重试，或改用系统代理模式。");
  }
  if (code == QStringLiteral("tun_authority_unavailable")) {
    return QStringLiteral(
        "系统授权服务（polkit）没有应答，TUN 服务已拒绝连接。请确认 polkit 正在运行后重试。");
  }
  if (code == QStringLiteral("tun_kernel_untrusted")) {
    return QStringLiteral(
        "TUN 服务拒绝运行未受保护的内核文件（其他用户可以修改它们）。请重新安装云帆后重试。");
  }
  return std::nullopt;
}

}  // namespace failure_text

QString connectionFailureText(const std::exception_ptr& error) {
  using namespace failure_text;
  const QString code = _errorCode(error);
  return QStringLiteral("连接失败（错误码：") + code + QStringLiteral("）") +
         tunRefusalText(code).value_or(_errorMessage(error));
}
