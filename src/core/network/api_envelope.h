#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// The account service's response envelope: judging a status and body, and unwrapping the
// payload. Every operation raises AppException on failure.
class ApiEnvelope {
 public:
  // The decoded body of a 2xx answer (an empty body is an empty object). Any other status
  // raises the kind and message of the status table; `action` is a lower-case phrase such as
  // "signing in" used inside the messages.
  static nlohmann::json ensureSuccess(int statusCode, const QString& body, const QString& action);

  // The "data" member when it is an object, else the object itself; raises kind unexpected
  // "Expected a JSON object response." for anything but an object.
  static nlohmann::json dataObject(const nlohmann::json& decoded);

  // An array itself, or an object's "data" array (null or missing: empty); raises kind
  // unexpected "Expected a JSON array response." for anything else.
  static nlohmann::json dataList(const nlohmann::json& decoded);
};
