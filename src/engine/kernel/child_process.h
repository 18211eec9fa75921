#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/platform/process_handle.h"

namespace yunfan {

// How closely a child is tied to the engine. Windows puts a supervised child into a
// kill-on-close job before it runs; Linux ties every child (its own process group, killed by the
// system when the engine's launcher thread ends).
enum class ChildSupervision { kNone, kKillWithEngine };

// Which program files a start accepts. A root-run engine starts only programs that only root
// can change (Linux: every component of the path root's, not group- or other-writable, no
// symbolic links), and runs the very file it checked. Windows relies on the install folder's
// access list and treats both alike.
enum class ProgramTrust { kAsFound, kRootOwned };

// Why a start failed.
enum class ChildStartFailure { kNone, kCreate, kSupervise, kUntrusted };

// A child process of the engine, started with no console, no inherited handles or descriptors
// beyond null standard streams, and the environment of the engine. Destroying it stops it.
class ChildProcess {
 public:
  struct StartResult;

  // Starts `program` with `arguments` in `working_directory`. Arguments that begin with "-" are
  // options; every other one is a path, put in double quotes without escaping on Windows. On
  // failure nothing is left running.
  static StartResult Start(const std::filesystem::path& program,
                           const std::vector<std::filesystem::path>& arguments,
                           const std::filesystem::path& working_directory,
                           ChildSupervision supervision,
                           ProgramTrust trust = ProgramTrust::kAsFound);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();  // Stop(kDefaultStopTimeout)

  std::uint32_t process_id() const;

  // Whether the child has exited, without waiting.
  bool Exited() const;

  // Waits up to `timeout` for the child to exit: its exit code (128 + signal for a signal death
  // on Linux; 1 when it cannot be read), or nothing while it runs.
  std::optional<std::uint32_t> WaitForExit(std::chrono::milliseconds timeout);

  // Ends the child and everything it started (Windows: closes the job and terminates the child
  // with `exit_code`; Linux: kills its process group), waiting up to `timeout`. A Linux child that
  // is not gone by then is reaped later in the background, never left as a zombie.
  void Stop(std::chrono::milliseconds timeout, std::uint32_t exit_code = 0);

  // A handle that watches the child from another thread; empty on failure.
  ProcessHandle Watch() const;

  static constexpr std::chrono::milliseconds kDefaultStopTimeout{3000};

  struct Platform;

 private:
  explicit ChildProcess(std::unique_ptr<Platform> platform);

  std::unique_ptr<Platform> platform_;
};

struct ChildProcess::StartResult {
  std::optional<ChildProcess> child;
  ChildStartFailure failure = ChildStartFailure::kNone;
  std::uint32_t error = 0;  // the system's error for kCreate (errno or Windows error)
};

}  // namespace yunfan
