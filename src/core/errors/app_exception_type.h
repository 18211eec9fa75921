#pragma once

#include <QString>

// The kind of an account-service or application failure.
enum class AppExceptionType {
  network,       // the service was unreachable or did not answer in time
  unauthorized,  // the service answered 401 or 403 to a judged request
  api,           // the service answered with any other error status
  storage,       // the secure store failed, or the device identifier could not be read
  unexpected,    // a response of the wrong shape, or any failure that fits no other kind
};

// The bare value name ("network"), also shown to users as an error code.
QString appExceptionTypeName(AppExceptionType type);

// The text form "AppExceptionType." followed by the value name.
QString toString(AppExceptionType type);
