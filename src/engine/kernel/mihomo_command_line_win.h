#pragma once

#include <filesystem>
#include <string>

#include "engine/kernel/supervision_rules.h"

namespace yunfan {

// The kernel's full command line: each path in double quotes, unescaped (Windows paths cannot
// hold a quote), e.g. "EXE" -d "HOME" -t -f "CONFIG" for the test and without -t for the run.
std::wstring MihomoCommandLine(KernelCommand command, const std::filesystem::path& mihomo_path,
                               const std::filesystem::path& config_path);

}  // namespace yunfan
