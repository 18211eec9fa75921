#pragma once

#include <QByteArray>
#include <QString>

// A complete HTTP answer: the status, the body decoded to text and its bytes as received.
struct HttpResponse {
  int statusCode = 0;
  QString body;
  QByteArray bytes;
};
