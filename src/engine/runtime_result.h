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
    RuntimeResult result;
    result.ok = true;
    result.value = std::move(value);
    return result;
  }

  static RuntimeResult Failure(std::string code, std::string message, std::string details = {}) {
    RuntimeResult result;
    result.code = std::move(code);
    result.message = std::move(message);
    result.details = std::move(details);
    return result;
  }

  friend bool operator==(const RuntimeResult&, const RuntimeResult&) = default;
};

}  // namespace yunfan
