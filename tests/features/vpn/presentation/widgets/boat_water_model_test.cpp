/*
 * Drives the water model through disturb(), which adds velocity, and step(), which turns that
 * velocity into surface heights and boat motion, then reads the results through the accessors. The
 * tests pin how a time step is split and capped, how an impulse is shaped and clamped, and which
 * arguments are ignored. Longer runs check that volume, symmetry and damping hold. Each test
 * builds its own model, so no water state passes between them.
 */
#include "features/vpn/presentation/widgets/boat_water_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Heights are signed displacements from rest, so a sum of 0 means that no water was gained or
// lost.
double volume(const BoatWaterModel& model) {
  return std::accumulate(model.surface().begin(), model.surface().end(), 0.0);
}

// Compares with exactly 0, which suits a fresh or reset model; one that is merely damping out may
// keep tiny values.
bool atRest(const BoatWaterModel& model) {
  for (std::size_t i = 0; i < BoatWaterModel::kSampleCount; ++i) {
    if (model.surface()[i] != 0 || model.velocity()[i] != 0) return false;
  }
  return model.boatOffset() == 0 && model.boatVelocity() == 0 && model.boatTilt() == 0 &&
         model.boatSpin() == 0;
}

struct StepCase {
  double dt;
  int subSteps;
};

class BoatWaterStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(BoatWaterStep, SplitsIntoSubStepsOfAtMostSixMilliseconds) {
  BoatWaterModel model;
  model.disturb(0.3, 50);
  EXPECT_EQ(model.step(GetParam().dt), GetParam().subSteps);
}

// The count rounds up: 0.02 / 0.006 is 3.33 and gives 4, 0.064 / 0.006 is 10.67 and gives 11. A
// step of 0.5 is cut to 0.064 first, hence also 11, and zero, negative or non-finite steps give 0.
INSTANTIATE_TEST_SUITE_P(Steps, BoatWaterStep,
                         ::testing::Values(StepCase{0.006, 1}, StepCase{0.0061, 2},
                                           StepCase{0.02, 4}, StepCase{0.032, 6},
                                           StepCase{0.064, 11}, StepCase{0.5, 11}, StepCase{0, 0},
                                           StepCase{-0.1, 0}, StepCase{kNaN, 0},
                                           StepCase{kInfinity, 0}));

TEST(BoatWaterModel, StallAdvancesOnlySixtyFourMilliseconds) {
  BoatWaterModel stalled;
  BoatWaterModel capped;
  stalled.disturb(0.4, 80);
  capped.disturb(0.4, 80);
  stalled.step(0.5);
  capped.step(0.064);
  EXPECT_EQ(stalled.surface(), capped.surface());
  EXPECT_EQ(stalled.boatOffset(), capped.boatOffset());
}

TEST(BoatWaterModel, IgnoredStepsLeaveTheWaterUntouched) {
  BoatWaterModel model;
  model.disturb(0.5, 40);
  // disturb() has changed only the velocity at this point, so heights that are still 0 after the
  // loop show that no step was taken.
  const auto before = model.velocity();
  for (double dt : {0.0, -1.0, kNaN, kInfinity, -kInfinity}) model.step(dt);
  EXPECT_EQ(model.velocity(), before);
  EXPECT_TRUE(std::all_of(model.surface().begin(), model.surface().end(),
                          [](double height) { return height == 0; }));
}

TEST(BoatWaterModel, DisturbPushesAGaussianBump) {
  BoatWaterModel model;
  model.disturb(0.5, 68);
  // In samples: 0.08 of 65 is 5.2. Five samples from the centre the factor is exp(-2 × (5 /
  // 5.2)²), about 0.157, which leaves about 10.7 of the 68.
  const double spread = 0.08 * 65;
  EXPECT_DOUBLE_EQ(model.velocity()[32], 68);
  EXPECT_DOUBLE_EQ(model.velocity()[37], 68 * std::exp(-2 * std::pow(5 / spread, 2)));
  EXPECT_DOUBLE_EQ(model.velocity()[27], model.velocity()[37]);
  EXPECT_LT(model.velocity()[0], 1e-6);
}

TEST(BoatWaterModel, DisturbClampsPositionImpulseAndVelocity) {
  BoatWaterModel model;
  model.disturb(-3, 500, 0.001);  // centre 0, impulse 100, spread of one sample
  EXPECT_DOUBLE_EQ(model.velocity()[0], 100);
  EXPECT_DOUBLE_EQ(model.velocity()[1], 100 * std::exp(-2.0));
  // Pushes add up: 100 + 100 would be 200, but a sample's velocity stops at 120.
  model.disturb(-3, 500, 0.001);
  EXPECT_DOUBLE_EQ(model.velocity()[0], 120);
  // Position 7 is clamped to 1, the last sample, while -30 lies within the impulse limit and
  // passes unchanged.
  model.disturb(7, -30, 0.001);
  EXPECT_DOUBLE_EQ(model.velocity()[64], -30);
}

TEST(BoatWaterModel, DisturbIgnoresNonFiniteArguments) {
  BoatWaterModel model;
  model.disturb(kNaN, 50);
  model.disturb(0.5, kInfinity);
  model.disturb(0.5, 50, kNaN);
  EXPECT_TRUE(atRest(model));
}

TEST(BoatWaterModel, KeepsVolumeAndStaysWithinBounds) {
  BoatWaterModel model;
  for (int i = 0; i < 200; ++i) {
    // Sweeps the centre from 0 to 1 in seven places with full impulses of alternating sign, so
    // that both edges and both signs are exercised.
    model.disturb((i % 7) / 6.0, (i % 2 ? 100 : -100), 0.05);
    model.step(0.064);
    EXPECT_NEAR(volume(model), 0, 1e-9);
    // Heights are clamped to ±11 before the mean is taken out, so they may pass it slightly.
    for (double height : model.surface()) EXPECT_LE(std::abs(height), 12.0);
    for (double speed : model.velocity()) EXPECT_LE(std::abs(speed), 120.0 + 1e-9);
  }
}

TEST(BoatWaterModel, SymmetricBumpKeepsTheBoatLevel) {
  // Stern and bow sit symmetrically about the middle sample, and the ends mirror each other.
  BoatWaterModel model;
  model.disturb(0.5, 90);
  for (int i = 0; i < 40; ++i) model.step(0.033);
  for (std::size_t i = 0; i < 65; ++i) {
    EXPECT_NEAR(model.surface()[i], model.surface()[64 - i], 1e-9) << i;
  }
  EXPECT_NEAR(model.boatTilt(), 0, 1e-9);
  EXPECT_NE(model.boatOffset(), 0);
}

TEST(BoatWaterModel, BoatHeavesAndTiltsTowardsASinkingBow) {
  // Heights grow downward: pushing the water down under the bow tilts the boat clockwise.
  BoatWaterModel model;
  // 39.68 / 64 is 0.62 and the mirrored case below uses 24.32 / 64, which is 0.38. They add up to
  // 1, so the two pushes are mirror images and must give opposite tilts.
  model.disturb(39.68 / 64, 100, 0.04);
  for (int i = 0; i < 3; ++i) model.step(0.033);
  EXPECT_GT(model.boatTilt(), 0);
  EXPECT_GT(model.boatSpin(), 0);
  EXPECT_GT(model.boatOffset(), 0);

  BoatWaterModel mirrored;
  mirrored.disturb(24.32 / 64, 100, 0.04);
  for (int i = 0; i < 3; ++i) mirrored.step(0.033);
  EXPECT_NEAR(mirrored.boatTilt(), -model.boatTilt(), 1e-9);
}

TEST(BoatWaterModel, DampingBringsTheWaterBackToRest) {
  BoatWaterModel model;
  model.disturb(0.2, 100);
  model.step(0.033);
  const double early = *std::max_element(model.surface().begin(), model.surface().end());
  // 600 steps of 33 ms are 19.8 seconds of model time.
  for (int i = 0; i < 30 * 20; ++i) model.step(0.033);
  const double late = *std::max_element(model.surface().begin(), model.surface().end());
  EXPECT_LT(late, early / 10);
  EXPECT_LT(std::abs(model.boatTilt()), 0.5);
}

TEST(BoatWaterModel, ResetAndSnapshot) {
  BoatWaterModel model;
  model.disturb(0.7, 60);
  model.step(0.05);
  const BoatWaterSnapshot snapshot = model.snapshot();
  EXPECT_EQ(snapshot.surface, model.surface());
  EXPECT_EQ(snapshot.boatOffset, model.boatOffset());
  EXPECT_EQ(snapshot.boatTilt, model.boatTilt());
  model.reset();
  EXPECT_TRUE(atRest(model));
  // The snapshot holds its own copy of the surface, so the reset must not reach it.
  EXPECT_NE(snapshot.surface, model.surface());
}

}  // namespace
