#pragma once

#include <filesystem>

namespace yunfan {

// Where this user's proxy recovery journal lives: "proxy.snapshot" in the "Yunfan/runtime"
// folder of the per-user application data (LOCALAPPDATA on Windows, XDG_DATA_HOME or
// ~/.local/share on Linux). Empty when that folder is unknown, and then no journal can be kept.
std::filesystem::path ProxyJournalPath();

}  // namespace yunfan
