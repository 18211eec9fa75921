#pragma once

#include <chrono>
#include <cstdint>

namespace yunfan {

// When the service checks its tunnel's health and what each result means: the first check one
// interval after a connect, then one per interval; three failures in a row release the tunnel;
// a result from a check that started before the tunnel changed (another generation) or while
// nobody owned it counts for nothing.
class HealthSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { kIgnored, kHealthy, kFailed, kRelease };

  explicit HealthSchedule(std::chrono::milliseconds interval) : interval_(interval) {}

  // A tunnel was just connected.
  void Restart(Clock::time_point now);
  // The tunnel was released: failures so far count no more.
  void ResetFailures() { failures_ = 0; }

  bool Due(Clock::time_point now) const { return now >= next_check_; }
  // A check starts now for the tunnel of `generation`.
  void Started(Clock::time_point now, std::uint64_t generation);
  // The started check's result, with the generation and ownership there are now.
  Verdict Record(bool healthy, std::uint64_t generation, bool owned);

 private:
  static constexpr int kFailuresThatRelease = 3;

  const std::chrono::milliseconds interval_;
  int failures_ = 0;
  Clock::time_point next_check_{};
  std::uint64_t check_generation_ = 0;
};

}  // namespace yunfan
