#pragma once

#include <filesystem>

namespace yunfan {

// `PrepareServiceDataDirectory` for a given folder, so tests need not touch the real one.
bool PrepareServiceDataDirectoryAt(const std::filesystem::path& directory);

}  // namespace yunfan
