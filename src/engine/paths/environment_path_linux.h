#pragma once

#include <filesystem>

namespace yunfan {

// The path an environment variable names, or empty when it is unset or relative: a relative value
// would depend on the current directory, so it is not to be trusted.
std::filesystem::path AbsolutePathFromEnvironment(const char* name);

}  // namespace yunfan
