/*
 * Keeps a failure streak and the next due time, using only the times and generations callers pass
 * in.
 */
#include "service/health_schedule.h"

namespace yunfan {

void HealthSchedule::Restart(Clock::time_point now) {
  failures_ = 0;
  next_check_ = now + interval_;
}

void HealthSchedule::Started(Clock::time_point now, std::uint64_t generation) {
  next_check_ = now + interval_;
  check_generation_ = generation;
}

HealthSchedule::Verdict HealthSchedule::Record(bool healthy, std::uint64_t generation, bool owned) {
  if (check_generation_ != generation || !owned) return Verdict::kIgnored;
  if (healthy) {
    failures_ = 0;
    return Verdict::kHealthy;
  }
  // Failed, failed, healthy, failed leaves the streak at 1; ignored results leave it untouched.
  return ++failures_ >= kFailuresThatRelease ? Verdict::kRelease : Verdict::kFailed;
}

}  // namespace yunfan
