/*
 * Checks two pieces of the service's logic without running a service: the text a failed connect
 * sends back, and the schedule that decides when a tunnel's health is checked and when it is given
 * up. Time points are passed in, so 30-second intervals are tested without waiting. The schedule
 * is driven in the order its user must keep: Restart for a new tunnel, Started when a check
 * begins, Record when its result arrives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/health_schedule.h"
#include "service/service_host.h"

namespace yunfan {
namespace {

TEST(ConnectFailureMessage, AddsTheDetailsAndFitsTheReply) {
  struct Case {
    const char* name;
    std::string message;
    std::string details;
    std::string expected;
  };
  const std::string long_text(300, 'a');
  // 254 ASCII bytes and a two-byte character: the character would end past byte 255.
  const std::string split_character = std::string(254, 'b') + "\xC3\xA9";
  // The details are appended before the text is cut to 255 bytes, so the cut may fall inside them:
  // 250 letters leave room for just the five bytes " (Win". A character that does not fit whole is
  // dropped, which leaves 254 bytes in the last case.
  const Case cases[] = {
      {"no details", "Mihomo did not open the local proxy listener.", "",
       "Mihomo did not open the local proxy listener."},
      {"details", "Mihomo exited during startup.", "1",
       "Mihomo exited during startup. (Windows error 1)"},
      {"too long", long_text, "", long_text.substr(0, 255)},
      {"details cut off", std::string(250, 'c'), "12152", std::string(250, 'c') + " (Win"},
      {"character not split", split_character, "", std::string(254, 'b')},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(ConnectFailureMessage(test.message, test.details), test.expected);
  }
}

// The due time itself counts as due: 29999 ms after Restart is too early, 30000 ms is not. Started
// then moves the next check to 60000 ms, counted from when the check began.
TEST(HealthSchedule, ChecksOneIntervalApartAfterAConnect) {
  const auto start = HealthSchedule::Clock::now();
  const std::chrono::milliseconds interval(30000);
  HealthSchedule schedule(interval);
  schedule.Restart(start);
  EXPECT_FALSE(schedule.Due(start + interval - std::chrono::milliseconds(1)));
  EXPECT_TRUE(schedule.Due(start + interval));
  schedule.Started(start + interval, 1);
  EXPECT_FALSE(schedule.Due(start + 2 * interval - std::chrono::milliseconds(1)));
  EXPECT_TRUE(schedule.Due(start + 2 * interval));
}

TEST(HealthSchedule, ReleasesAfterThreeFailuresInARowOfTheSameTunnel) {
  using Verdict = HealthSchedule::Verdict;
  struct Step {
    bool healthy;
    // Record ignores a result whose generation differs from the one given to Started. In the
    // reconnect case a third failure, begun under 1 and reported under 2, would otherwise release
    // the new tunnel; the two failures before it no longer count either, so three more are needed.
    std::uint64_t started_generation;  // when the check began
    std::uint64_t generation;          // when its result came
    bool owned;
    Verdict expected;
    bool reconnected_before = false;  // a new tunnel since the last step
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"three failures",
       {{false, 1, 1, true, Verdict::kFailed},
        {false, 1, 1, true, Verdict::kFailed},
        {false, 1, 1, true, Verdict::kRelease}}},
      {"a success in between",
       {{false, 1, 1, true, Verdict::kFailed},
        {false, 1, 1, true, Verdict::kFailed},
        {true, 1, 1, true, Verdict::kHealthy},
        {false, 1, 1, true, Verdict::kFailed},
        {false, 1, 1, true, Verdict::kFailed}}},
      {"a late result after a reconnect",
       {{false, 1, 1, true, Verdict::kFailed},
        {false, 1, 1, true, Verdict::kFailed},
        {false, 1, 2, true, Verdict::kIgnored, /*reconnected_before=*/true},
        {false, 2, 2, true, Verdict::kFailed},
        {false, 2, 2, true, Verdict::kFailed},
        {false, 2, 2, true, Verdict::kRelease}}},
      {"nobody owns the tunnel", {{false, 1, 1, false, Verdict::kIgnored}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets its own schedule, since the failure count carries over from step to step.
    HealthSchedule schedule(std::chrono::milliseconds(30000));
    schedule.Restart(HealthSchedule::Clock::now());
    for (const Step& step : test.steps) {
      if (step.reconnected_before) schedule.Restart(HealthSchedule::Clock::now());
      schedule.Started(HealthSchedule::Clock::now(), step.started_generation);
      EXPECT_EQ(schedule.Record(step.healthy, step.generation, step.owned), step.expected);
    }
  }
}

}  // namespace
}  // namespace yunfan
