/*
 * Accepts a value only when its first character is '/', which also drops an empty one.
 */
#include "engine/paths/environment_path_linux.h"

#include <cstdlib>

namespace yunfan {

std::filesystem::path AbsolutePathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return {};
  return value;
}

}  // namespace yunfan
