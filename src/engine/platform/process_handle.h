#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace yunfan {

// Refers to one process for as long as it is held, so a reused process id is never mistaken for
// it (a pidfd on Linux; on Windows a handle with only synchronise and limited-query rights).
// Holding it never keeps the process running. An empty handle counts as exited.
class ProcessHandle {
 public:
  ProcessHandle();
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;

  // Opens the process `process_id`; empty when it does not exist or may not be opened.
  static ProcessHandle Open(std::uint32_t process_id);

  explicit operator bool() const { return native_ != nullptr; }
  std::uint32_t process_id() const { return process_id_; }

  // Waits up to `timeout` (zero: just looks) for the process to end; true once it has.
  bool WaitForExit(std::chrono::milliseconds timeout) const;
  // Whether the process still runs; never waits.
  bool Alive() const { return !WaitForExit(std::chrono::milliseconds(0)); }

  // The program the process runs; empty when it cannot be read or the process has ended.
  std::filesystem::path Executable() const;

  // When the process started, as the system counts it (Linux: clock ticks after boot; Windows:
  // its creation time in 100 ns units); 0 when it cannot be read or the process has ended.
  std::uint64_t StartTime() const;

  // A second handle on the same process, for a thread that watches it on its own; empty on
  // failure.
  ProcessHandle Duplicate() const;

  struct Native;

 private:
  ProcessHandle(std::uint32_t process_id, std::unique_ptr<Native> native);

  std::uint32_t process_id_ = 0;
  std::unique_ptr<Native> native_;
};

}  // namespace yunfan
