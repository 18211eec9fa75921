/*
 * Turns clock readings, tunnel states and pointer positions into the orb's level, tint, press and
 * water. setState() only chooses new targets, except for error, and tick() eases the values
 * towards them and then advances the water. Level changes and stir() feed the same water model, so
 * their waves add up.
 */
#include "features/vpn/presentation/widgets/connect_orb_motion.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>

namespace {

bool isRising(TunnelState state) {
  return state == TunnelState::connected || (isBusy(state) && state != TunnelState::disconnecting);
}

double levelTargetFor(TunnelState state) {
  return isRising(state) ? 1 : 0;
}

// Blends each channel with rounding: red from 113 to 82 at t = 0.5 is 97.5 and becomes 98.
QColor lerp(const QColor& from, const QColor& to, double t) {
  auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

double easeOut(double t) {
  // The classic ease-out, cubic-bezier(0, 0, 0.58, 1).
  static const QEasingCurve curve = [] {
    QEasingCurve bezier(QEasingCurve::BezierSpline);
    bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return bezier;
  }();
  return curve.valueForProgress(t);
}

double easeInOutCubic(double t) {
  return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
}

}  // namespace

QColor ConnectOrbMotion::tintFor(TunnelState state) {
  if (state == TunnelState::error) return QColor::fromRgba(0xFFB4685C);
  if (state == TunnelState::connected) return QColor::fromRgba(0xFF52866A);
  if (isBusy(state)) return QColor::fromRgba(0xFFB29158);
  return QColor::fromRgba(0xFF71978A);
}

ConnectOrbMotion::ConnectOrbMotion(TunnelState state) : _state(state) {
  // Disconnecting starts high with a target of 0, so an orb created in that state still shows the
  // water falling.
  _level = _levelFrom =
      (state == TunnelState::connected || state == TunnelState::disconnecting) ? 1 : 0;
  _levelTarget = levelTargetFor(state);
  _tint = _fromTint = _targetTint = tintFor(state);
}

void ConnectOrbMotion::setState(TunnelState state) {
  if (state == _state) return;
  _state = state;
  const double target = levelTargetFor(state);
  // A change between two rising states, such as connecting to connected, lets the running rise go
  // on instead of restarting its 1.2 s. The tint does restart, from the colour now shown, so it
  // never jumps here.
  if (target != _levelTarget) {
    _levelFrom = _level;
    _levelTarget = target;
    _levelElapsed = 0;
  }
  _fromTint = _tint;
  _targetTint = tintFor(state);
  _tintElapsed = 0;
  // The widget stops its ticker in error, so the final values are set here and not eased.
  if (state == TunnelState::error) {
    _water.reset();
    _level = _levelFrom = _levelTarget = 0;
    _tint = _targetTint;
    _press = _pressTarget = 0;
  }
}

void ConnectOrbMotion::settle() {
  _water.reset();
  _level = _levelFrom = _levelTarget;
  _levelElapsed = kLevelSeconds;
  _tint = _targetTint;
  _press = _pressTarget = 0;
  _time = 0;
}

void ConnectOrbMotion::forgetClock() {
  _lastTick.reset();
}

bool ConnectOrbMotion::tick(double elapsedSeconds) {
  if (!_lastTick) {
    _lastTick = elapsedSeconds;
    return false;
  }
  const double dt = elapsedSeconds - *_lastTick;
  // _lastTick stays put on a skipped tick, so time adds up: readings at 0, 17 and 34 ms process
  // only the last, with dt = 34 ms.
  if (dt < kMinimumStep) return false;
  _lastTick = elapsedSeconds;
  _time += dt;

  const double oldLevel = _level;
  _levelElapsed = std::min(kLevelSeconds, _levelElapsed + dt);
  _level = _levelFrom + (_levelTarget - _levelFrom) * easeInOutCubic(_levelElapsed / kLevelSeconds);
  _tintElapsed = std::min(kTintSeconds, _tintElapsed + dt);
  _tint = lerp(_fromTint, _targetTint, easeOut(_tintElapsed / kTintSeconds));
  // Covers 64% of the remaining way in 32 ms; the cap at 1 prevents overshoot from 50 ms on.
  _press += (_pressTarget - _press) * std::min(1.0, 20 * dt);

  const double delta = _level - oldLevel;
  // The pushes scale with the level change, so a full rise adds up to about 210 and -150 at any
  // frame rate.
  if (std::abs(delta) > 0.0001) {
    // A rising level pushes the water down on the left and up on the right.
    _water.disturb(0.36, 210 * delta, 0.055);
    _water.disturb(0.64, -150 * delta, 0.055);
  }
  // Runs after the pushes, so they move the heights in this same frame.
  _water.step(dt);
  return true;
}

bool ConnectOrbMotion::stir(QPointF design, bool pressed) {
  const double dx = design.x() - 140;
  const double dy = design.y() - 130;
  // 6889 is 83², the disc's radius squared, around its centre (140, 130).
  if (dx * dx + dy * dy > 6889 || design.y() < 106) {
    _lastPointer.reset();
    return false;
  }
  const std::optional<QPointF> previous = _lastPointer;
  _lastPointer = design;
  const double position = (design.x() - 57) / 166;
  if (pressed) {
    _water.disturb(position, 68);
    return true;
  }
  if (!previous) return true;
  const double distance = std::hypot(design.x() - previous->x(), design.y() - previous->y());
  if (distance > 1) {
    // A move of 10 units pushes 50 at the pointer and -25 a little to its right, making a crest
    // beside the trough. The caps take over beyond about 16 units.
    _water.disturb(position, std::min(5 * distance, 82.0), 0.065);
    _water.disturb(position + 0.11, -std::min(2.5 * distance, 42.0), 0.05);
  }
  return true;
}
