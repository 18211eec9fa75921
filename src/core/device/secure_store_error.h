#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

// A failure of the secure store: the store's own error code and, when it gave one, its message.
class SecureStoreError : public std::exception {
 public:
  explicit SecureStoreError(int code, std::optional<QString> message = std::nullopt)
      : _code(code), _message(std::move(message)) {
    _text = (QStringLiteral("SecureStoreError(") + QString::number(_code) + QStringLiteral(", ") +
             _message.value_or(QStringLiteral("null")) + QStringLiteral(")"))
                .toStdString();
  }

  int code() const { return _code; }
  const std::optional<QString>& message() const { return _message; }
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  int _code;
  std::optional<QString> _message;
  std::string _text;
};
