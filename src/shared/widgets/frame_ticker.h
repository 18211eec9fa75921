#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

// A frame clock for hand-driven animations: calls back with the seconds since start about 30
// times a second, and costs nothing while stopped. All running tickers share one timer, so the
// scenes they drive repaint together in one pass.
class FrameTicker : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 33;

  explicit FrameTicker(std::function<void(double elapsedSeconds)> onTick,
                       QObject* parent = nullptr);
  ~FrameTicker() override;

  void start();
  void stop();
  bool isActive() const { return _active; }

 private:
  friend class FrameTickerClock;
  void fire();

  std::function<void(double)> _onTick;
  QElapsedTimer _elapsed;
  bool _active = false;
};
