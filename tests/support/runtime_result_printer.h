#pragma once

#include <ostream>

#include "engine/runtime_result.h"

namespace yunfan {

// Lets test failures show a result as text instead of bytes.
inline void PrintTo(const RuntimeResult& result, std::ostream* out) {
  *out << (result.ok ? "ok" : "failure") << " code=\"" << result.code << "\" message=\""
       << result.message << "\" details=\"" << result.details << "\"";
}

}  // namespace yunfan
