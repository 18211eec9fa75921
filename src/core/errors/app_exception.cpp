/*
 * Builds the application's error and its text forms. The constructor takes over the optional parts
 * and renders the whole text once, so what() can later hand out a pointer without allocating or
 * throwing.
 */
#include "core/errors/app_exception.h"

#include "core/errors/error_text.h"

QString appExceptionTypeName(AppExceptionType type) {
  switch (type) {
    case AppExceptionType::network:
      return QStringLiteral("network");
    case AppExceptionType::unauthorized:
      return QStringLiteral("unauthorized");
    case AppExceptionType::api:
      return QStringLiteral("api");
    case AppExceptionType::storage:
      return QStringLiteral("storage");
    case AppExceptionType::unexpected:
      return QStringLiteral("unexpected");
  }
  // Reached only by a value outside the enumeration, such as a cast integer.
  return QStringLiteral("unexpected");
}

QString toString(AppExceptionType type) {
  return QStringLiteral("AppExceptionType.") + appExceptionTypeName(type);
}

AppException::AppException(AppExceptionType type, QString message, Extras extras)
    : _type(type),
      _message(std::move(message)),
      _statusCode(extras.statusCode),
      _details(std::move(extras.details)),
      _cause(std::move(extras.cause)),
      _serviceCode(std::move(extras.serviceCode)) {
  // Must come last, since toString() reads the members set above.
  _text = toString().toStdString();
}

QString AppException::toString() const {
  const QString null = QStringLiteral("null");
  // The leading :: is needed because the member toString() hides the free function. A network
  // error "x" with status 503 begins "AppException(type: AppExceptionType.network, message: x,
  // statusCode: 503".
  return QStringLiteral("AppException(type: ") + ::toString(_type) + QStringLiteral(", message: ") +
         _message + QStringLiteral(", statusCode: ") +
         (_statusCode ? QString::number(*_statusCode) : null) + QStringLiteral(", details: ") +
         _details.value_or(null) + QStringLiteral(", cause: ") +
         (_cause ? errorText(_cause) : null) + QStringLiteral(")");
}
