/*
 * Builds the whole line before taking a process-wide lock, so lines from concurrent callers reach
 * standard error unmixed.
 */
#include "log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace yunfan::devserver {

void LogLine(std::string_view line) {
  static std::mutex mutex;
  const std::string text = "yunfan_devserver: " + std::string(line) + "\n";
  const std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace yunfan::devserver
