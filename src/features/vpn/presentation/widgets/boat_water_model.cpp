/*
 * Simulates a row of water heights with a damped wave equation and lets a boat heave and tilt on
 * it through two damped springs. step() cuts a time span into short equal pieces for subStep(),
 * which moves the water first and then the boat from the new heights. disturb() changes only
 * velocities, so a push shows in the heights after the next step.
 */
#include "features/vpn/presentation/widgets/boat_water_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kSpacing = BoatWaterModel::kWidth / 64.0;
constexpr double kWaveSpeed = 72.0;
constexpr double kStiffness = kWaveSpeed * kWaveSpeed / (kSpacing * kSpacing);
constexpr double kVelocityDrag = 1.8;
constexpr double kMaxVelocity = 120.0;
constexpr double kMaxHeight = 11.0;
// Stern and bow sit evenly around sample 32. Their distance of 15.36 samples times the spacing of
// 2.59375 units is the 39.84 of kBoatLength, so these values change together.
constexpr double kSternIndex = 24.32;
constexpr double kBowIndex = 39.68;
constexpr double kBoatLength = 39.84;
constexpr double kMaxTilt = 12.0;

}  // namespace

void BoatWaterModel::reset() {
  surface_.fill(0);
  velocity_.fill(0);
  acceleration_.fill(0);
  boatOffset_ = boatVelocity_ = boatTilt_ = boatSpin_ = 0;
}

int BoatWaterModel::step(double dt) {
  if (!std::isfinite(dt) || dt <= 0) return 0;
  dt = std::min(dt, kMaxStep);
  // A dt of 0.02 s gives ceil(3.33) = 4 sub-steps of 5 ms. Long steps would make the stiff wave
  // term unstable.
  const int count = static_cast<int>(std::ceil(dt / kSubStep));
  const double h = dt / count;
  const double damping = std::exp(-0.2 * h);
  for (int i = 0; i < count; ++i) subStep(h, damping);
  return count;
}

void BoatWaterModel::subStep(double h, double damping) {
  constexpr std::size_t last = kSampleCount - 1;
  // Accelerations are found for the whole row before any height moves, so no sample mixes old and
  // new neighbours.
  for (std::size_t j = 0; j < kSampleCount; ++j) {
    // The ends mirror their inner neighbour, so the walls reflect waves.
    const double left = surface_[j == 0 ? 1 : j - 1];
    const double right = surface_[j == last ? last - 1 : j + 1];
    acceleration_[j] = (left + right - 2 * surface_[j]) * kStiffness - kVelocityDrag * velocity_[j];
  }
  double heightSum = 0;
  double velocitySum = 0;
  for (std::size_t j = 0; j < kSampleCount; ++j) {
    velocity_[j] = std::clamp(velocity_[j] + acceleration_[j] * h, -kMaxVelocity, kMaxVelocity);
    surface_[j] = std::clamp((surface_[j] + velocity_[j] * h) * damping, -kMaxHeight, kMaxHeight);
    heightSum += surface_[j];
    velocitySum += velocity_[j];
  }
  // Keeps the volume and the drift at zero.
  const double heightMean = heightSum / kSampleCount;
  const double velocityMean = velocitySum / kSampleCount;
  for (std::size_t j = 0; j < kSampleCount; ++j) {
    surface_[j] -= heightMean;
    velocity_[j] -= velocityMean;
  }

  const double stern = heightAt(kSternIndex);
  const double bow = heightAt(kBowIndex);
  const double targetTilt = std::clamp(
      std::atan2(bow - stern, kBoatLength) * 180.0 / std::numbers::pi, -kMaxTilt, kMaxTilt);
  // Both springs are underdamped, so the boat overshoots and swings back before it settles.
  boatVelocity_ += (((stern + bow) / 2 - boatOffset_) * 58 - boatVelocity_ * 9) * h;
  boatOffset_ += boatVelocity_ * h;
  boatSpin_ += ((targetTilt - boatTilt_) * 48 - boatSpin_ * 8) * h;
  boatTilt_ += boatSpin_ * h;
  velocity_[32] += std::clamp((boatVelocity_ - velocity_[32]) * 0.12 * h, -0.4, 0.4);
}

// Interpolates linearly: index 24.32 takes 0.68 of sample 24 and 0.32 of sample 25. The index must
// be at least 0 and below 64, because lower + 1 is read too.
double BoatWaterModel::heightAt(double index) const {
  const auto lower = static_cast<std::size_t>(std::floor(index));
  const double fraction = index - static_cast<double>(lower);
  return surface_[lower] + (surface_[lower + 1] - surface_[lower]) * fraction;
}

void BoatWaterModel::disturb(double position, double impulse, double width) {
  if (!std::isfinite(position) || !std::isfinite(impulse) || !std::isfinite(width)) return;
  const double centre = std::clamp(position, 0.0, 1.0) * 64;
  // The default width gives 0.08 × 65 = 5.2 samples. The floor of 1 keeps the divisor below
  // positive for a zero or negative width.
  const double spread = std::max(1.0, width * 65);
  const double push = std::clamp(impulse, -100.0, 100.0);
  for (std::size_t i = 0; i < kSampleCount; ++i) {
    const double distance = (static_cast<double>(i) - centre) / spread;
    velocity_[i] = std::clamp(velocity_[i] + push * std::exp(-2 * distance * distance),
                              -kMaxVelocity, kMaxVelocity);
  }
}

BoatWaterSnapshot BoatWaterModel::snapshot() const {
  BoatWaterSnapshot copy;
  copy.surface = surface_;
  copy.boatOffset = boatOffset_;
  copy.boatTilt = boatTilt_;
  return copy;
}
