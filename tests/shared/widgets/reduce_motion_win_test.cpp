/*
 * Flips the Windows client-area animation setting both ways and checks that
 * platformReducesMotion() reports the opposite each time, with a scope guard that restores the
 * setting.
 */
#include "shared/widgets/reduce_motion.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Puts the user's client-area animation setting back after the test.
class ClientAreaAnimation {
 public:
  ClientAreaAnimation() { SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &original_, 0); }
  ~ClientAreaAnimation() { Set(original_); }
  static bool Set(BOOL enabled) {
    // The new value travels in the pointer argument itself, not behind it, hence the widening
    // through INT_PTR.
    return SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                                 reinterpret_cast<PVOID>(static_cast<INT_PTR>(enabled)), 0) != 0;
  }

 private:
  BOOL original_ = TRUE;
};

TEST(ReduceMotion, FollowsClientAreaAnimation) {
  ClientAreaAnimation restore;
  ASSERT_TRUE(ClientAreaAnimation::Set(FALSE));
  EXPECT_TRUE(platformReducesMotion());
  ASSERT_TRUE(ClientAreaAnimation::Set(TRUE));
  EXPECT_FALSE(platformReducesMotion());
}

}  // namespace
