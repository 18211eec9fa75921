#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

// An error reported by the native side over the bridge channel: a snake_case code, an optional
// English message and optional details. Text form "PlatformException(code, message, details)"
// with "null" for an absent part.
class PlatformException : public std::exception {
 public:
  PlatformException(QString code, std::optional<QString> message = std::nullopt,
                    std::optional<QString> details = std::nullopt)
      : _code(std::move(code)), _message(std::move(message)), _details(std::move(details)) {
    const QString null = QStringLiteral("null");
    _text = (QStringLiteral("PlatformException(") + _code + QStringLiteral(", ") +
             _message.value_or(null) + QStringLiteral(", ") + _details.value_or(null) +
             QStringLiteral(")"))
                .toStdString();
  }

  const QString& code() const { return _code; }
  const std::optional<QString>& message() const { return _message; }
  const std::optional<QString>& details() const { return _details; }
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  QString _code;
  std::optional<QString> _message;
  std::optional<QString> _details;
  std::string _text;
};
