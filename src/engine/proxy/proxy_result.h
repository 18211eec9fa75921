#pragma once

#include "engine/engine_result.h"

namespace yunfan {

// The outcome of a system proxy operation: on failure a stable snake_case `code` and an English
// `message`, all empty on success; `details` stays empty.
using ProxyResult = EngineResult<NoValue>;

}  // namespace yunfan
