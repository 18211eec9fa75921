#pragma once

#include <QColor>
#include <QPointF>

#include <optional>

#include "features/vpn/domain/tunnel_state.h"
#include "features/vpn/presentation/widgets/boat_water_model.h"

// The orb's animated values and how ticks, state changes and the pointer move them; the
// widget owns the clock and the painting.
class ConnectOrbMotion {
 public:
  static constexpr double kLevelSeconds = 1.2;
  static constexpr double kTintSeconds = 0.6;
  static constexpr double kMinimumStep = 0.032;

  explicit ConnectOrbMotion(TunnelState state);

  static QColor tintFor(TunnelState state);

  // Starts the level and tint transitions towards the new state; error drops the water at once.
  void setState(TunnelState state);
  // Jumps to the targets with still water, as reduced motion asks.
  void settle();

  // Processes a tick at the clock's elapsed seconds. The first tick after forgetClock() only
  // records the time, and ticks under 32 ms after the last processed one are skipped; returns
  // whether the scene advanced.
  bool tick(double elapsedSeconds);
  void forgetClock();

  // Stirs the water from a pointer at a point in design units (280 × 280); returns false when
  // the point is outside the disc's lower part, which also forgets the last point.
  bool stir(QPointF design, bool pressed);
  void forgetPointer() { _lastPointer.reset(); }

  void setPressTarget(double target) { _pressTarget = target; }

  TunnelState state() const { return _state; }
  double time() const { return _time; }
  double level() const { return _level; }
  double levelTarget() const { return _levelTarget; }
  double press() const { return _press; }
  QColor tint() const { return _tint; }
  const BoatWaterModel& water() const { return _water; }

 private:
  TunnelState _state;
  std::optional<double> _lastTick;
  std::optional<QPointF> _lastPointer;
  double _time = 0;
  double _level = 0;
  double _levelFrom = 0;
  double _levelTarget = 0;
  double _levelElapsed = 0;
  double _press = 0;
  double _pressTarget = 0;
  QColor _tint;
  QColor _fromTint;
  QColor _targetTint;
  double _tintElapsed = 0;
  BoatWaterModel _water;
};
