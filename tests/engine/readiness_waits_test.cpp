/*
 * Tests the waiting and retry loops in virtual time, so no test really sleeps. The loops reach the
 * world through ReadinessProbe; ScriptedProbe answers from functions of its own clock, moves that
 * clock in Sleep alone, and logs listener looks, probes and sleeps. The tests compare that log or
 * the final clock with the expected schedule. Looks at the kernel and at the route leave no log
 * entry and show only in the result and the clock.
 */
#include "engine/readiness/readiness_waits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/platform/readiness_probe.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// Answers each look from a script keyed by the virtual time, and logs every call.
class ScriptedProbe : public ReadinessProbe {
 public:
  // The defaults describe a living kernel on which nothing gets ready, so an unscripted probe runs
  // a wait to its time limit.
  std::function<bool(milliseconds)> alive = [](milliseconds) { return true; };
  std::function<bool(milliseconds)> listener = [](milliseconds) { return false; };
  std::function<bool(milliseconds)> route = [](milliseconds) { return false; };
  std::vector<bool> probe_answers;  // one per probe; missing ones fail
  std::vector<std::string> log;
  milliseconds now{0};

  bool KernelAlive() override { return alive(now); }
  bool ListenerOpen() override {
    log.push_back("listener");
    return listener(now);
  }
  bool TunRouteReady() override { return route(now); }
  bool ProbeExit(std::uint32_t* status) override {
    // Counted before the answer is chosen, so that an alive function reading probe_count sees the
    // probe as done.
    const std::size_t index = probe_count++;
    log.push_back("probe");
    const bool ok = index < probe_answers.size() && probe_answers[index];
    *status = ok ? 0 : 12002;
    return ok;
  }
  void Sleep(milliseconds duration) override {
    log.push_back("sleep " + std::to_string(duration.count()));
    now += duration;
  }
  milliseconds Now() override { return now; }

  std::size_t probe_count = 0;
};

TEST(WaitForListener, LooksEveryHundredMillisecondsUpToTwentyFiveTimes) {
  ScriptedProbe opens_late;
  opens_late.listener = [](milliseconds now) { return now >= milliseconds(200); };
  EXPECT_TRUE(WaitForListener(opens_late));
  EXPECT_THAT(opens_late.log,
              ElementsAre("listener", "sleep 100", "listener", "sleep 100", "listener"));

  ScriptedProbe never;
  EXPECT_FALSE(WaitForListener(never));
  // 25 looks and a clock at 2500 ms together mean that a pause of 100 ms follows the last look
  // too.
  EXPECT_EQ(std::count(never.log.begin(), never.log.end(), "listener"), 25);
  EXPECT_EQ(never.now, milliseconds(2500));

  ScriptedProbe dies;
  // Alive at 0 and dead at 100 ms: the log ends with the sleep, so the kernel is checked again
  // before the second look at the listener.
  dies.alive = [](milliseconds now) { return now < milliseconds(100); };
  EXPECT_FALSE(WaitForListener(dies));
  EXPECT_THAT(dies.log, ElementsAre("listener", "sleep 100"));
}

TEST(WaitForTunRoute, WaitsTenSecondsWhileTheKernelLives) {
  ScriptedProbe ready_late;
  ready_late.route = [](milliseconds now) { return now >= milliseconds(700); };
  EXPECT_TRUE(WaitForTunRoute(ready_late));
  // The clock must stop at exactly 700 ms, so a pause length that does not divide 700 would
  // overshoot and fail here.
  EXPECT_EQ(ready_late.now, milliseconds(700));

  ScriptedProbe never;
  EXPECT_FALSE(WaitForTunRoute(never));
  EXPECT_EQ(never.now, milliseconds(10000));

  ScriptedProbe dies;
  // The route is ready from the start, so a false result at time 0 shows that a dead kernel
  // outweighs a ready route.
  dies.route = [](milliseconds) { return true; };
  dies.alive = [](milliseconds) { return false; };
  EXPECT_FALSE(WaitForTunRoute(dies));
  EXPECT_EQ(dies.now, milliseconds(0));
}

TEST(ProbeExitWithRetries, RetriesOnlyInTunCapture) {
  struct Case {
    const char* name;
    bool tun_capture;
    std::vector<bool> answers;
    bool kernel_dies_after_first_probe;
    bool expected;
    std::vector<std::string> log;
  };
  // The answers {false, true} appear in both modes: without TUN capture the first failure is
  // final, with it the second probe is reached.
  const Case cases[] = {
      {"system proxy: one probe", false, {false, true}, false, false, {"probe"}},
      {"tun: three probes, two pauses",
       true,
       {false, false, false},
       false,
       false,
       {"probe", "sleep 500", "probe", "sleep 500", "probe"}},
      {"tun: second probe succeeds",
       true,
       {false, true},
       false,
       true,
       {"probe", "sleep 500", "probe"}},
      {"tun: kernel died", true, {false, true}, true, false, {"probe"}},
      {"first probe succeeds", true, {true}, false, true, {"probe"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedProbe probe;
    probe.probe_answers = test.answers;
    if (test.kernel_dies_after_first_probe) {
      // The kernel lives until one probe has been counted. The second answer would succeed, so a
      // log of one probe without a pause proves that the retry was given up.
      probe.alive = [&probe](milliseconds) { return probe.probe_count == 0; };
    }
    // 99 is neither 0 nor 12002, so a status that was left unwritten fails the comparison.
    std::uint32_t status = 99;
    EXPECT_EQ(ProbeExitWithRetries(probe, test.tun_capture, &status), test.expected);
    EXPECT_EQ(status, test.expected ? 0u : 12002u);
    EXPECT_EQ(probe.log, test.log);
  }
}

}  // namespace
}  // namespace yunfan
