#pragma once

#include "codec/encodable_value.h"
#include "engine/engine_result.h"

namespace yunfan {

// What an engine operation returns on success.
struct RuntimeValue {
  EncodableValue value;  // null unless the operation returns data

  friend bool operator==(const RuntimeValue&, const RuntimeValue&) = default;
};

// The outcome of every engine operation: `ok` and `value`, or the failure's `code`, `message` and
// `details` with a null value.
using RuntimeResult = EngineResult<RuntimeValue>;

}  // namespace yunfan
