#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// A frame clock for hand-driven animations: calls back with the seconds since start about 30
// times a second, and costs nothing while stopped.
class FrameTicker : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 33;

  explicit FrameTicker(std::function<void(double elapsedSeconds)> onTick,
                       QObject* parent = nullptr);

  void start();
  void stop();
  bool isActive() const { return _timer.isActive(); }

 private:
  std::function<void(double)> _onTick;
  QTimer _timer;
  QElapsedTimer _elapsed;
};
