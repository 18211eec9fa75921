/*
 * Uses the error_code overload of symlink_status, so a failed lookup yields false instead of an
 * exception.
 */
#include "engine/paths/path_exists.h"

#include <system_error>

namespace yunfan {

bool PathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace yunfan
