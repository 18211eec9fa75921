#pragma once

#include <QString>
#include <exception>
#include <string>

#include "core/errors/format_exception.h"

// A request was abandoned because its time limit passed before the complete response arrived.
class HttpTimeoutError : public std::exception {
 public:
  explicit HttpTimeoutError(int limitMs)
      : _text("TimeoutException after " + std::to_string(limitMs) +
              " ms: the request did not complete") {}
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  std::string _text;
};

// A request failed below HTTP: refused connection, name resolution, TLS, a broken transfer, or
// a base URL this client will not send to.
class HttpTransportError : public std::exception {
 public:
  explicit HttpTransportError(const QString& reason)
      : _text((QStringLiteral("ClientException: ") + reason).toStdString()) {}
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  std::string _text;
};

// A response body grew beyond the cap; the transfer was abandoned. An answer that large is
// not one the caller can read, so it is a format error.
class HttpBodyTooLargeError : public FormatException {
 public:
  explicit HttpBodyTooLargeError(qint64 limitBytes)
      : FormatException(QStringLiteral("the response body exceeds %1 bytes").arg(limitBytes)) {}
};
