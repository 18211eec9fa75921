#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace yunfan {

// $XDG_RUNTIME_DIR/yunfan, created private to this user; empty when XDG_RUNTIME_DIR is unset or
// the folder is not a real directory owned by this user (it holds the lock and control socket).
std::filesystem::path InstanceDirectory();

// The local socket beside the lock that takes "show" and "exit".
std::filesystem::path ControlSocketPath();

// The lock file of the single interactive instance.
std::filesystem::path InstanceLockPath();

// The full path of a process's executable (/proc/<pid>/exe), empty when unreadable.
std::filesystem::path ProcessExecutable(pid_t pid);

// A descriptor that becomes readable when the process ends, or -1.
int OpenProcessFd(pid_t pid);

}  // namespace yunfan
