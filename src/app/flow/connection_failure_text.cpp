/*
 * Turns a caught exception into the text a user sees, by rethrowing it and letting the catch
 * clauses pick the kind. One helper derives a short code and another a message. A connection
 * notice joins both, while the account and billing notices can do without the code. Where the
 * application has a Chinese text for the error, that text takes precedence.
 */
#include "app/flow/connection_failure_text.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/format_exception.h"
#include "core/errors/platform_exception.h"
#include "core/errors/state_error.h"
#include "core/errors/user_error.h"

namespace {

// GCC and Clang name types in their mangled form ("St13runtime_error"); MSVC's names read as is.
QString typeName(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
  int status = 0;
  // `__cxa_demangle` allocates its result with malloc, so it must be released with free and not
  // delete.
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
    // The native code says more than the wrapper's status, so it wins. A cause of another kind is
    // swallowed here and the wrapper's own values are used.
    if (exception.cause()) {
      try {
        std::rethrow_exception(exception.cause());
      } catch (const PlatformException& cause) {
        return cause.code();
      } catch (...) {
      }
    }
    // A status of 401 gives "401"; without a status the kind's name stands in.
    if (exception.statusCode()) return QString::number(*exception.statusCode());
    return appExceptionTypeName(exception.type());
  } catch (const PlatformException& exception) {
    return exception.code();
  } catch (const StateError&) {
    return QStringLiteral("state_error");
  } catch (const FormatException&) {
    return QStringLiteral("FormatException");
  } catch (const std::exception& exception) {
    // typeid on a reference to a polymorphic type gives the thrown type, so a std::runtime_error
    // is not reported as std::exception.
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
    // The message can be absent or empty; the code then keeps the notice from being blank.
    return message && !message->isEmpty() ? *message : exception.code();
  } catch (...) {
    return errorText(error);
  }
}

QString userFailureMessage(const std::exception_ptr& error) {
  const std::optional<UserError> named = userErrorOf(error);
  return named ? chineseText(*named) : _errorMessage(error);
}

}  // namespace failure_text

QString connectionFailureText(const std::exception_ptr& error) {
  using namespace failure_text;
  const QString head =
      QStringLiteral("连接失败（错误码：") + _errorCode(error) + QStringLiteral("）");
  const QString detail = _errorMessage(error);
  const std::optional<UserError> named = userErrorOf(error);
  if (!named) return head + detail;
  const QString chinese = chineseText(*named);
  // An application message that is already this text needs no repeating.
  return detail == chinese ? head + chinese : head + chinese + QStringLiteral("\n") + detail;
}
