#pragma once

#include <sys/types.h>

#include <filesystem>

namespace yunfan {

// The mode of files only this process's account may read or write.
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `directory` with mode 0700, or adopts an existing one only if it is a real directory
// (not a symlink) owned by this process's account, narrowing its mode to 0700. False otherwise:
// a folder planted by another account, or a link in its place, is never written into.
bool MakePrivateDirectory(const std::filesystem::path& directory);

// The same for a directory that may be absent: true when it is absent or was adopted.
bool CheckPrivateDirectoryIfPresent(const std::filesystem::path& directory);

}  // namespace yunfan
