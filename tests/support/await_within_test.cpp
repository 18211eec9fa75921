/*
 * Checks AwaitWithin() with a task that sleeps and then yields a number, once finishing in time
 * and once outlasting the bound.
 */
#include "support/await_within.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core/utils/event_loop_waits.h"

namespace yunfan::testing {
namespace {

QCoro::Task<int> ValueAfter(std::chrono::milliseconds delay, int value) {
  co_await sleepFor(delay);
  co_return value;
}

TEST(AwaitWithin, ReturnsTheValueOfATaskThatFinishesInTime) {
  EXPECT_EQ(AwaitWithin(ValueAfter(std::chrono::milliseconds(10), 7)), 7);
}

TEST(AwaitWithin, GivesUpWhenTheBoundPassesFirst) {
  // The sleep is a hundred times the bound, so a slow machine does not change the outcome.
  EXPECT_EQ(AwaitWithin(ValueAfter(std::chrono::seconds(5), 7), std::chrono::milliseconds(50)),
            std::nullopt);
}

}  // namespace
}  // namespace yunfan::testing
