#include "shared/widgets/frame_ticker.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

// The one timer behind every running ticker; it runs only while some ticker does.
class FrameTickerClock : public QObject {
 public:
  static FrameTickerClock& instance() {
    // Parented to the application so it goes with it.
    static FrameTickerClock* clock = new FrameTickerClock;
    return *clock;
  }

  void add(FrameTicker* ticker) {
    _tickers.push_back(ticker);
    if (!_timer.isActive()) _timer.start();
  }

  void remove(FrameTicker* ticker) {
    std::erase(_tickers, ticker);
    if (_tickers.empty()) _timer.stop();
  }

 private:
  FrameTickerClock() : QObject(QCoreApplication::instance()) {
    _timer.setInterval(FrameTicker::kIntervalMs);
    // A coarse timer may fire a little early, which would make the orb skip every other step.
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] {
      // A callback may start or stop tickers: walk a copy, skipping those stopped meanwhile.
      const std::vector<FrameTicker*> tickers = _tickers;
      for (FrameTicker* ticker : tickers) {
        if (std::find(_tickers.begin(), _tickers.end(), ticker) != _tickers.end()) ticker->fire();
      }
    });
  }

  QTimer _timer;
  std::vector<FrameTicker*> _tickers;
};

FrameTicker::FrameTicker(std::function<void(double)> onTick, QObject* parent)
    : QObject(parent), _onTick(std::move(onTick)) {}

FrameTicker::~FrameTicker() {
  stop();
}

void FrameTicker::start() {
  if (_active) return;
  _active = true;
  _elapsed.start();
  FrameTickerClock::instance().add(this);
}

void FrameTicker::stop() {
  if (!_active) return;
  _active = false;
  FrameTickerClock::instance().remove(this);
}

void FrameTicker::fire() {
  _onTick(static_cast<double>(_elapsed.nsecsElapsed()) / 1e9);
}
