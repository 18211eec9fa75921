#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "core/errors/app_exception_type.h"

// The optional parts of an AppException: the HTTP status that caused it, extra details (no
// operation fills them), the underlying error, and the account service's own error code (its
// "code" member, where it sent one), which picks the application's Chinese text.
struct AppExceptionExtras {
  std::optional<int> statusCode = std::nullopt;
  std::optional<QString> details = std::nullopt;
  std::exception_ptr cause = nullptr;
  std::optional<QString> serviceCode = std::nullopt;
};

// The one application error of every account-service call: raised by repositories and carried
// inside a Failure by session operations. `message` is the text shown to the user.
class AppException : public std::exception {
 public:
  using Extras = AppExceptionExtras;

  AppException(AppExceptionType type, QString message, Extras extras = {});

  AppExceptionType type() const { return _type; }
  const QString& message() const { return _message; }
  std::optional<int> statusCode() const { return _statusCode; }
  const std::optional<QString>& details() const { return _details; }
  const std::exception_ptr& cause() const { return _cause; }
  // Not part of the text form, which stays as the service's clients know it.
  const std::optional<QString>& serviceCode() const { return _serviceCode; }

  // "AppException(type: …, message: …, statusCode: …, details: …, cause: …)".
  QString toString() const;
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  AppExceptionType _type;
  QString _message;
  std::optional<int> _statusCode;
  std::optional<QString> _details;
  std::exception_ptr _cause;
  std::optional<QString> _serviceCode;
  std::string _text;
};
