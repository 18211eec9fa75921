/*
 * Checks that a process handle reports a forked child as alive, then as ended once the child has
 * been killed and reaped.
 */
#include "engine/platform/process_handle.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace yunfan {
namespace {

TEST(ProcessHandle, AnswersForTheProcessAfterItsOwnerLetItGo) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const ProcessHandle watch = ProcessHandle::Open(static_cast<std::uint32_t>(child));
  ASSERT_TRUE(watch);
  EXPECT_TRUE(watch.Alive());

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);  // reaped: the id is free for reuse now
  EXPECT_FALSE(watch.Alive());

  // Process id 0 cannot be watched, and a default-made handle counts as not alive.
  EXPECT_FALSE(ProcessHandle::Open(0));
  EXPECT_FALSE(ProcessHandle().Alive());
}

}  // namespace
}  // namespace yunfan
