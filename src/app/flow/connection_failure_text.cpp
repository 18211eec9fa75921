#include "app/flow/connection_failure_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/platform_exception.h"
#include "core/errors/state_error.h"

namespace {

QString typeName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}

}  // namespace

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

QString connectionFailureText(const std::exception_ptr& error) {
  return QStringLiteral("连接失败（错误码：") + _errorCode(error) + QStringLiteral("）") +
         _errorMessage(error);
}
