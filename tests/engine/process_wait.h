#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/platform/process_handle.h"

namespace yunfan::testing {

// True once process `process_id` has ended (on Linux an unreaped zombie counts as ended), waiting
// up to `timeout`. A process that cannot be opened any more has ended.
inline bool ProcessEnds(std::uint32_t process_id,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  return ProcessHandle::Open(process_id).WaitForExit(timeout);
}

// Waits (up to 5 s) until `path` holds at least `count` complete lines.
inline bool WaitForLines(const std::filesystem::path& path, std::size_t count = 1) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream file(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line) && !file.eof();) ++lines;
    if (lines >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace yunfan::testing
