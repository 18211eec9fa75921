#pragma once

#include <cstdint>
#include <filesystem>

namespace yunfan {

enum class InstallAction { kInstall, kRemove };

// Outcomes of installing or removing, as Windows error numbers on both systems.
inline constexpr std::uint32_t kInstallWrongLocation = 5;  // not run from the install folder
// ERROR_INVALID_IMAGE_HASH: someone other than the system could change the kernel (Linux).
inline constexpr std::uint32_t kInstallKernelUntrusted = 577;
inline constexpr std::uint32_t kInstallStopTimedOut = 1053;  // did not stop within 20 s
inline constexpr std::uint32_t kInstallDidNotStart = 1062;   // did not reach running

// Where the installer puts the service program: the install folder's "yunfan_service.exe" on
// Windows, "/opt/yunfan/yunfan_service" on Linux.
std::filesystem::path ExpectedServicePath();

// Registers the service with the system's service manager and starts it, or stops and removes
// it. Refuses (5) unless this program runs from `ExpectedServicePath`, touching nothing then.
// 0 on success, otherwise the error.
std::uint32_t InstallOrRemove(InstallAction action);

}  // namespace yunfan
