#pragma once

#include <QString>

#include "core/errors/app_exception.h"

// The texts a repository shows when one of its requests fails below the envelope check.
struct RequestFailureTexts {
  // When the time limit passed ("Timed out loading countries.").
  QString timedOut;
  // For anything else: refused connection, TLS, a payload's format error ("Failed to reach the
  // billing service.").
  QString failed;
};

// The error a repository raises for the error being handled, which it keeps as the cause: an
// AppException unchanged, an HttpTimeoutError as `network` with `timedOut`, anything else as
// `network` with `failed`. Call only inside a catch block.
AppException requestFailure(const RequestFailureTexts& texts);
