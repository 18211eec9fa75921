/*
 * Checks that UniqueHandle closes its handle without disturbing the thread's last error, treats
 * both failure values as empty, and gives up ownership on release.
 */
#include <gtest/gtest.h>

#include "engine/platform/handles_win.h"

namespace yunfan {
namespace {

TEST(UniqueHandle, KeepsTheLastErrorAcrossCleanup) {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  ::SetLastError(ERROR_PIPE_BUSY);
  // Closing calls into Windows, which may overwrite the last error a caller has yet to read.
  event.reset();
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  EXPECT_FALSE(event);

  // Both failure values of creation calls are "none" and are never closed.
  EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(UniqueHandle(nullptr));
}

TEST(UniqueHandle, HandsOverOwnershipOnRelease) {
  UniqueHandle owner(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(owner);
  const HANDLE raw = owner.release();
  EXPECT_FALSE(owner);
  DWORD flags = 0;
  // This call fails on a closed handle, so success shows the event is still open. The test now
  // owns it and closes it itself.
  EXPECT_TRUE(::GetHandleInformation(raw, &flags)) << "release must not close";
  ::CloseHandle(raw);
}

}  // namespace
}  // namespace yunfan
