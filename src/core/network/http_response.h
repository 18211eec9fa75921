#pragma once

#include <QString>

// A complete HTTP answer: the status and the body decoded to text.
struct HttpResponse {
  int statusCode = 0;
  QString body;
};
