#pragma once

#include <QString>
#include <exception>
#include <string>

// An operation found the application in a state that does not allow it. Text form
// "Bad state: " + message.
class StateError : public std::exception {
 public:
  explicit StateError(QString message)
      : _message(std::move(message)),
        _text((QStringLiteral("Bad state: ") + _message).toStdString()) {}

  const QString& message() const { return _message; }
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  QString _message;
  std::string _text;
};
