#include "shared/widgets/frame_ticker.h"

FrameTicker::FrameTicker(std::function<void(double)> onTick, QObject* parent)
    : QObject(parent), _onTick(std::move(onTick)) {
  _timer.setInterval(kIntervalMs);
  // A coarse timer may fire a little early, which would make the orb skip every other step.
  _timer.setTimerType(Qt::PreciseTimer);
  connect(&_timer, &QTimer::timeout, this, [this] { _onTick(_elapsed.nsecsElapsed() / 1e9); });
}

void FrameTicker::start() {
  if (_timer.isActive()) return;
  _elapsed.start();
  _timer.start();
}

void FrameTicker::stop() {
  _timer.stop();
}
