#pragma once

#include <QString>
#include <exception>
#include <string>

// A format error: text or a payload that does not have the expected shape. Text form
// "FormatException: " + message.
class FormatException : public std::exception {
 public:
  explicit FormatException(QString message)
      : _message(std::move(message)),
        _text((QStringLiteral("FormatException: ") + _message).toStdString()) {}

  const QString& message() const { return _message; }
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  QString _message;
  std::string _text;
};
