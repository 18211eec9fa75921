#pragma once

// Bounds and results of kernel supervision shared by the platform implementations.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/runtime_result.h"

namespace yunfan {

inline constexpr std::chrono::milliseconds kConfigCheckTimeout{10000};
inline constexpr std::chrono::milliseconds kStartupGrace{250};
inline constexpr std::chrono::milliseconds kStopTimeout{3000};

enum class KernelCommand { kTestConfig, kRun };

// The kernel's arguments after the program name: -d HOME [-t] -f CONFIG.
std::vector<std::filesystem::path> MihomoArguments(KernelCommand command,
                                                   const std::filesystem::path& home,
                                                   const std::filesystem::path& config_path);

RuntimeResult MihomoConfigCheckFailed(std::uint32_t system_error);
RuntimeResult MihomoConfigCheckTimeout();
RuntimeResult MihomoConfigInvalid(std::uint32_t exit_code);
RuntimeResult MihomoJobFailed();
RuntimeResult MihomoStartFailed(std::uint32_t system_error);
RuntimeResult MihomoExited(std::uint32_t exit_code);

// A root-run engine refused a kernel file that someone other than root could have changed.
inline constexpr char kMihomoUntrustedCode[] = "mihomo_untrusted";
RuntimeResult MihomoUntrusted(const std::filesystem::path& path);

}  // namespace yunfan
