/*
 * Runs coroutines through SerialQueue that write to a shared log, and reads from the order of its
 * entries that no two overlap and that they run in call order. A failing operation sits in the
 * middle, so the queue must also go on after an exception.
 */
#include "core/utils/serial_queue.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/utils/event_loop_waits.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;

// Logs its start and end around a wait, so an overlap shows in the log.
QCoro::Task<int> Step(std::vector<std::string>* log, std::string name,
                      std::chrono::milliseconds delay, bool fail) {
  log->push_back(name + " start");
  co_await sleepFor(delay);
  log->push_back(name + " end");
  if (fail) throw std::runtime_error(name + " failed");
  // The log's length doubles as a position: slow returns 2 after its own two entries, quick
  // returns 6 after all six.
  co_return static_cast<int>(log->size());
}

TEST(SerialQueue, RunsOperationsOneAtATimeInCallOrder) {
  SerialQueue queue;
  std::vector<std::string> log;
  auto slow = queue.run([&] { return Step(&log, "slow", 60ms, false); });
  auto failing = queue.run([&] { return Step(&log, "failing", 10ms, true); });
  auto quick = queue.run([&] { return Step(&log, "quick", 0ms, false); });

  // The last operation is awaited first, so the queue has to advance without anyone awaiting the
  // earlier ones. The delays fall from 60 to 0 ms, so overlapping runs would finish in another
  // order.
  EXPECT_EQ(AwaitValue(std::move(quick)), 6);
  EXPECT_EQ(log, (std::vector<std::string>{"slow start", "slow end", "failing start", "failing end",
                                           "quick start", "quick end"}));
  EXPECT_EQ(AwaitValue(std::move(slow)), 2);
  // The failure reaches only its own caller.
  const auto raised = AwaitError([](QCoro::Task<int> task) -> QCoro::Task<void> {
    co_await std::move(task);
  }(std::move(failing)));
  EXPECT_THROW(std::rethrow_exception(raised), std::runtime_error);
}

TEST(SerialQueue, AnIdleQueueStartsAtOnce) {
  SerialQueue queue;
  std::vector<std::string> log;
  auto task = queue.run([&] { return Step(&log, "only", 0ms, false); });
  // Checked before the task is awaited: run must enter the operation itself, up to its first wait.
  EXPECT_EQ(log, std::vector<std::string>{"only start"});
  EXPECT_EQ(AwaitValue(std::move(task)), 2);
}

}  // namespace
}  // namespace yunfan::testing
