#pragma once

#include <cstdint>
#include <memory>

namespace yunfan {

// A reference of its own to a process that another object owns, for a thread that must ask
// whether the process still runs without holding that owner's lock. The process id alone would
// not do: once the owner lets the process go, the id may name another process.
class ProcessWatch {
 public:
  ProcessWatch();  // watches nothing
  ~ProcessWatch();
  ProcessWatch(ProcessWatch&&) noexcept;
  ProcessWatch& operator=(ProcessWatch&&) noexcept;

  // Opens a reference to `process_id` (synchronise rights only on Windows, a pidfd on Linux).
  // Only sound while the caller's own handle keeps that id from being reused; watches nothing
  // when it fails.
  static ProcessWatch Open(std::uint32_t process_id);

  bool valid() const;
  // Whether the process still runs; false when nothing is watched. Never waits.
  bool Alive() const;

 private:
  class Platform;
  std::unique_ptr<Platform> platform_;
};

}  // namespace yunfan
