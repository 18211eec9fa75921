/*
 * Steps the orb's motion with hand-made clock times instead of a real timer, so that each easing
 * can be checked at a known instant. setState() and setPressTarget() choose targets, tick() moves
 * the level, tint, press and water along, and stir() pushes the water from a pointer position. The
 * first tick only records the clock, which is why a fresh motion is given a reference time before
 * any step counts. settle() and the error state skip the easing and jump to their end values.
 */
#include "features/vpn/presentation/widgets/connect_orb_motion.h"

#include <gtest/gtest.h>

#include <QEasingCurve>

namespace {

// Ticks the motion at the given times (seconds on the clock) and reports how many advanced.
int tickAt(ConnectOrbMotion& motion, std::initializer_list<double> times) {
  int advanced = 0;
  for (double time : times) advanced += motion.tick(time) ? 1 : 0;
  return advanced;
}

TEST(ConnectOrbMotion, FirstTickRecordsAndTicksUnder32MillisecondsAreSkipped) {
  ConnectOrbMotion motion(TunnelState::connecting);
  EXPECT_FALSE(motion.tick(10.0));
  EXPECT_FALSE(motion.tick(10.020));
  EXPECT_EQ(motion.time(), 0);
  EXPECT_EQ(motion.level(), 0);
  EXPECT_TRUE(motion.tick(10.032));
  EXPECT_DOUBLE_EQ(motion.time(), 0.032);
  // Skipped ticks do not move the reference: the next step is measured from 10.032.
  EXPECT_FALSE(motion.tick(10.060));
  EXPECT_TRUE(motion.tick(10.070));
  EXPECT_NEAR(motion.time(), 0.070, 1e-12);
  // At a 60-Hz display rate the scene advances on every other frame: about 30 times a second.
  ConnectOrbMotion display(TunnelState::connecting);
  int advanced = 0;
  // Frame 0 only records. One frame is 16.7 ms, too short to advance, but two are 33.3 ms, so the
  // even frames from 2 to 60 advance: 30 in all.
  for (int frame = 0; frame <= 60; ++frame) advanced += display.tick(frame / 60.0) ? 1 : 0;
  EXPECT_EQ(advanced, 30);
}

TEST(ConnectOrbMotion, ForgettingTheClockAvoidsOneLargeStep) {
  ConnectOrbMotion motion(TunnelState::connecting);
  tickAt(motion, {0, 0.1});
  // Otherwise the tick at 50 would be measured from 0.1 and count as a step of 49.9 seconds. After
  // this call it only records the clock again.
  motion.forgetClock();
  EXPECT_FALSE(motion.tick(50));
  EXPECT_NEAR(motion.time(), 0.1, 1e-12);
}

struct LevelCase {
  TunnelState from;
  TunnelState to;
  double startLevel;
  double targetLevel;
};

class ConnectOrbLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ConnectOrbLevel, EasesToTheTargetOverOnePointTwoSeconds) {
  const LevelCase& c = GetParam();
  ConnectOrbMotion motion(c.from);
  EXPECT_EQ(motion.level(), c.startLevel);
  motion.setState(c.to);
  EXPECT_EQ(motion.levelTarget(), c.targetLevel);
  // The clock starts at 0, so 0.6 is halfway through the 1.2 seconds.
  tickAt(motion, {0, 0.3, 0.6});
  const double eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(0.5);
  EXPECT_NEAR(motion.level(), c.startLevel + (c.targetLevel - c.startLevel) * eased, 1e-9);
  // The transition ends at 1.2; the tick at 1.5 checks that the level stays on its target
  // afterwards.
  tickAt(motion, {0.9, 1.2, 1.5});
  EXPECT_DOUBLE_EQ(motion.level(), c.targetLevel);
}

// A motion built in the disconnecting state starts at level 1, although changing to that state
// aims at 0. That is why the last two rows both run from 1 to 0.
INSTANTIATE_TEST_SUITE_P(
    States, ConnectOrbLevel,
    ::testing::Values(LevelCase{TunnelState::idle, TunnelState::requestingPermission, 0, 1},
                      LevelCase{TunnelState::idle, TunnelState::issuingConfig, 0, 1},
                      LevelCase{TunnelState::idle, TunnelState::connecting, 0, 1},
                      LevelCase{TunnelState::idle, TunnelState::connected, 0, 1},
                      LevelCase{TunnelState::connected, TunnelState::disconnecting, 1, 0},
                      LevelCase{TunnelState::disconnecting, TunnelState::idle, 1, 0}));

TEST(ConnectOrbMotion, RisingLevelPushesTheWaterDownLeftAndUpRight) {
  ConnectOrbMotion motion(TunnelState::idle);
  motion.setState(TunnelState::connecting);
  tickAt(motion, {0, 0.2});
  // Heights grow downward on screen.
  EXPECT_GT(motion.water().surface()[23], 0);
  EXPECT_LT(motion.water().surface()[41], 0);
}

TEST(ConnectOrbMotion, TintEasesToTheNewStateInSixHundredMilliseconds) {
  ConnectOrbMotion motion(TunnelState::idle);
  EXPECT_EQ(motion.tint(), QColor::fromRgba(0xFF71978A));
  motion.setState(TunnelState::connecting);
  tickAt(motion, {0, 0.3});
  // Halfway through the 0.6 seconds the tint must have left the old colour without having reached
  // the new one.
  EXPECT_NE(motion.tint(), QColor::fromRgba(0xFF71978A));
  EXPECT_NE(motion.tint(), QColor::fromRgba(0xFFB29158));
  // The clock carries on from the earlier ticks, so 0.6 is the whole duration counted from the
  // reference at 0.
  tickAt(motion, {0.6});
  EXPECT_EQ(motion.tint(), QColor::fromRgba(0xFFB29158));
}

TEST(ConnectOrbMotion, TintByState) {
  const std::pair<TunnelState, QRgb> table[] = {
      {TunnelState::idle, 0xFF71978A},          {TunnelState::requestingPermission, 0xFFB29158},
      {TunnelState::issuingConfig, 0xFFB29158}, {TunnelState::connecting, 0xFFB29158},
      {TunnelState::connected, 0xFF52866A},     {TunnelState::disconnecting, 0xFFB29158},
      {TunnelState::error, 0xFFB4685C},
  };
  for (const auto& [state, tint] : table) {
    EXPECT_EQ(ConnectOrbMotion::tintFor(state), QColor::fromRgba(tint));
  }
}

TEST(ConnectOrbMotion, ErrorDropsTheWaterAtOnceWithTheErrorTint) {
  ConnectOrbMotion motion(TunnelState::connected);
  // Press and water are set moving first, so that the zeros checked after the error show a real
  // reset. The stir must succeed for the velocity check to mean anything.
  motion.setPressTarget(1);
  tickAt(motion, {0, 0.1, 0.2});
  ASSERT_TRUE(motion.stir(QPointF(140, 170), /*pressed=*/true));
  motion.setState(TunnelState::error);
  EXPECT_EQ(motion.level(), 0);
  EXPECT_EQ(motion.levelTarget(), 0);
  EXPECT_EQ(motion.press(), 0);
  EXPECT_EQ(motion.tint(), QColor::fromRgba(0xFFB4685C));
  for (double speed : motion.water().velocity()) EXPECT_EQ(speed, 0);
}

TEST(ConnectOrbMotion, SettleJumpsToTheTargetsWithStillWater) {
  ConnectOrbMotion motion(TunnelState::idle);
  motion.setState(TunnelState::connected);
  tickAt(motion, {0, 0.1});
  // Called in the middle of a transition, at 0.1 of 1.2 seconds, so the level and tint have to
  // jump. It also sets the scene time back to 0.
  motion.settle();
  EXPECT_EQ(motion.level(), 1);
  EXPECT_EQ(motion.tint(), QColor::fromRgba(0xFF52866A));
  EXPECT_EQ(motion.time(), 0);
  for (double height : motion.water().surface()) EXPECT_EQ(height, 0);
  // Later ticks do not move the settled level.
  tickAt(motion, {1, 2});
  EXPECT_EQ(motion.level(), 1);
}

TEST(ConnectOrbMotion, PressFollowsItsTarget) {
  ConnectOrbMotion motion(TunnelState::idle);
  motion.setPressTarget(1);
  // A 40 ms tick covers 0.8 of the way to the target, and the 60 ms tick after it must end on
  // exactly 1, not beyond.
  tickAt(motion, {0, 0.04});
  EXPECT_NEAR(motion.press(), 0.8, 1e-9);
  tickAt(motion, {0.1});
  EXPECT_EQ(motion.press(), 1);
}

TEST(ConnectOrbMotion, StirsOnlyInsideTheLowerDisc) {
  struct Case {
    QPointF point;
    bool stirs;
  };
  const Case cases[] = {
      {{140, 170}, true},   // inside, below the line
      {{140, 100}, false},  // inside, above y = 106
      {{140, 214}, false},  // below the disc (84 units from the centre)
      {{60, 200}, false},   // outside the disc at the side
      {{140, 106}, true},   // on the line
  };
  for (const Case& c : cases) {
    // A new motion for each case, so that the water pushed by one point cannot show up in the
    // next.
    ConnectOrbMotion motion(TunnelState::idle);
    EXPECT_EQ(motion.stir(c.point, /*pressed=*/true), c.stirs) << c.point.x() << "," << c.point.y();
    // The water spans x from 57 to 223, 166 units wide, mapped to 0 to 1 and then to samples 0 to
    // 64. For x = 140 this gives 0.5 and sample 32; for x = 60 it gives about 0.018 and sample 1.
    const double position = (c.point.x() - 57) / 166;
    const auto sample = static_cast<std::size_t>(std::lround(position * 64));
    EXPECT_EQ(motion.water().velocity()[sample] > 0, c.stirs);
  }
}

TEST(ConnectOrbMotion, PressRaisesABumpOfSixtyEight) {
  ConnectOrbMotion motion(TunnelState::idle);
  motion.stir(QPointF(57 + 166 * 0.5, 170), /*pressed=*/true);
  EXPECT_DOUBLE_EQ(motion.water().velocity()[32], 68);
}

TEST(ConnectOrbMotion, MovingStirsOnlyFromAPreviousPointAndFartherThanOneUnit) {
  ConnectOrbMotion motion(TunnelState::idle);
  motion.stir(QPointF(120, 170), /*pressed=*/false);
  // The first move had no earlier point to measure from, and this one covers only 0.5 units, so
  // neither may touch the water.
  motion.stir(QPointF(120.5, 170), /*pressed=*/false);
  for (double speed : motion.water().velocity()) EXPECT_EQ(speed, 0);
  motion.stir(QPointF(130.5, 170), /*pressed=*/false);
  // The pointer falls between samples, at 28.34, so sample 28 may read a little under the peak;
  // the tolerance of 2 leaves room for that.
  const auto sample = static_cast<std::size_t>(std::lround((130.5 - 57) / 166 * 64));
  EXPECT_NEAR(motion.water().velocity()[sample], 50, 2);
  // The next move is 19.5 units away, far enough to stir, but without a previous point it only
  // becomes the new reference.
  motion.forgetPointer();
  const auto before = motion.water().velocity();
  motion.stir(QPointF(150, 170), /*pressed=*/false);
  EXPECT_EQ(motion.water().velocity(), before);
}

}  // namespace
