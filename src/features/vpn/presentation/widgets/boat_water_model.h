#pragma once

#include <array>
#include <cstddef>

// An immutable copy of the water and the boat for one painted frame.
struct BoatWaterSnapshot {
  static constexpr std::size_t kSampleCount = 65;
  std::array<double, kSampleCount> surface{};
  double boatOffset = 0;
  double boatTilt = 0;
};

// A one-dimensional wave over 65 samples across 166 design units, with a boat that heaves and
// tilts on it. Plain arithmetic, no toolkit: the orb drives it from its ticker.
class BoatWaterModel {
 public:
  static constexpr std::size_t kSampleCount = BoatWaterSnapshot::kSampleCount;
  static constexpr double kWidth = 166.0;
  static constexpr double kMaxStep = 0.064;
  static constexpr double kSubStep = 0.006;
  static constexpr double kDefaultWidth = 0.08;

  // Puts the water and the boat at rest.
  void reset();

  // Advances by dt seconds, capped at 64 ms and split into sub-steps of at most 6 ms; a dt that
  // is not finite or not positive is ignored. Returns the number of sub-steps taken.
  int step(double dt);

  // Pushes the water at position 0..1 (clamped) with an impulse clamped to ±100 spread over
  // width × 65 samples; ignored when any argument is not finite.
  void disturb(double position, double impulse, double width = kDefaultWidth);

  BoatWaterSnapshot snapshot() const;

  const std::array<double, kSampleCount>& surface() const { return surface_; }
  const std::array<double, kSampleCount>& velocity() const { return velocity_; }
  double boatOffset() const { return boatOffset_; }
  double boatVelocity() const { return boatVelocity_; }
  double boatTilt() const { return boatTilt_; }
  double boatSpin() const { return boatSpin_; }

 private:
  void subStep(double h, double damping);
  double heightAt(double index) const;

  std::array<double, kSampleCount> surface_{};
  std::array<double, kSampleCount> velocity_{};
  std::array<double, kSampleCount> acceleration_{};
  double boatOffset_ = 0;
  double boatVelocity_ = 0;
  double boatTilt_ = 0;
  double boatSpin_ = 0;
};
