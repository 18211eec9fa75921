#pragma once

#include <string>

#include "codec/encodable_value.h"

namespace yunfan {

// The outcome of every engine operation. Failures carry a stable snake_case `code` that callers
// branch on, an English `message` ending in a full stop, and `details` (usually empty, else a
// decimal system error, exit code or probe status).
struct RuntimeResult {
  bool ok = false;
  EncodableValue value;  // null unless the operation returns data
  std::string code;
  std::string message;
  std::string details;

  static RuntimeResult Success(EncodableValue value = {}) {
    return {.ok = true, .value = std::move(value), .code = {}, .message = {}, .details = {}};
  }

  static RuntimeResult Failure(std::string code, std::string message, std::string details = {}) {
    return {.ok = false,
            .value = {},
            .code = std::move(code),
            .message = std::move(message),
            .details = std::move(details)};
  }

  friend bool operator==(const RuntimeResult&, const RuntimeResult&) = default;
};

}  // namespace yunfan
