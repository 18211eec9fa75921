#pragma once

#include <filesystem>

namespace yunfan {

// Whether asking for the entry's attributes succeeds: files, directories and links or junctions
// (even dangling ones) count; every failure counts as absent. Implemented per platform.
bool PathExists(const std::filesystem::path& path);

}  // namespace yunfan
