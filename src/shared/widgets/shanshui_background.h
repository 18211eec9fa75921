#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <memory>

#include "shared/widgets/shanshui_painter.h"

class FrameTicker;

// The ink-landscape backdrop of most pages. Inactive it is hazy and still; turned active it
// clears over 1.5 s and then lives on a 12-second loop; turned inactive again it fades back over
// 0.9 s and stops. Pages place their content on it (it takes no pointer input of its own).
class ShanshuiBackground : public QWidget {
  Q_OBJECT

 public:
  explicit ShanshuiBackground(bool active = false, QWidget* parent = nullptr);
  ~ShanshuiBackground() override;

  bool active() const { return _active; }
  void setActive(bool active);

  // The reveal through its curve (0 hazy .. 1 clear) and the life loop's phase (0..1).
  double clarity() const;
  double life() const { return _life.value; }
  // Whether either animation runs, that is whether the frame ticker runs.
  bool isAnimating() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  enum class Direction { forward, reverse };
  // A value driven linearly in time, like an animation controller.
  struct Controller {
    double value = 0;
    bool running = false;
    double startValue = 0;
    QElapsedTimer clock;
  };

  void _syncMotion();
  void _syncEnvironment();
  void runReveal(Direction direction);
  void startLife();
  void stopAll();
  void tick();
  void updateTicker();

  bool _active = false;
  bool _foreground = true;
  bool _tickerEnabled = false;
  bool _reduceMotion = false;
  Controller _reveal;
  Direction _revealDirection = Direction::forward;
  Controller _life;
  std::unique_ptr<FrameTicker> _ticker;
  ShanshuiPainter _painter;
  ShanshuiPainter::MovingAreas _lastMoving;
};
