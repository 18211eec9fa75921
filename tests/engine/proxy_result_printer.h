#pragma once

#include <ostream>

#include "engine/proxy/proxy_result.h"

namespace yunfan {

// Lets test failures show a ProxyResult as text.
inline void PrintTo(const ProxyResult& result, std::ostream* out) {
  *out << (result.ok ? "ok" : "failed") << " {" << result.code << ", " << result.message << "}";
}

}  // namespace yunfan
