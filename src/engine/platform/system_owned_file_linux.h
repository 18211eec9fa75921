#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace yunfan {

// Whether only root can change what `status` describes: owned by root and writable by neither
// its group nor others. Not enough for a path: see `FirstUnprotectedComponent`.
bool OnlyRootCanChange(const struct stat& status);

// The first component of the absolute `path`, from "/" down to `path` itself, that is a symbolic
// link, cannot be examined, or could be changed by an account other than root (so could be
// swapped for something else); nothing when every component is root's alone.
std::optional<std::filesystem::path> FirstUnprotectedComponent(const std::filesystem::path& path);

}  // namespace yunfan
