#include "engine/paths/path_exists.h"

#include <windows.h>

namespace yunfan {

bool PathExists(const std::filesystem::path& path) {
  // Reports the entry itself: a junction or link counts even when its target is gone.
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace yunfan
