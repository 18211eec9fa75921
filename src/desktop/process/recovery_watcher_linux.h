#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace yunfan {

// The light watcher executable beside yunfan_client. The watcher mode replaces its process with
// it: the same process id and arguments, but none of the toolkit's libraries mapped.
inline constexpr char kLightWatcherName[] = "yunfan_watcher";

// The watcher's work as RunRecoveryWatcher describes it, for a parent that must be running
// `parent_image`.
int WatchParent(const std::vector<std::string>& arguments,
                const std::filesystem::path& parent_image);

}  // namespace yunfan
