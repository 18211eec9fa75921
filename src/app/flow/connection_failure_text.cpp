#include "app/flow/connection_failure_text.h"

#include <typeinfo>

#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/format_exception.h"
#include "core/errors/platform_exception.h"
#include "core/errors/state_error.h"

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
    return QString::fromUtf8(typeid(exception).name());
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

}  // namespace failure_text

QString connectionFailureText(const std::exception_ptr& error) {
  using namespace failure_text;
  return QStringLiteral("连接失败（错误码：") + _errorCode(error) + QStringLiteral("）") +
         _errorMessage(error);
}
