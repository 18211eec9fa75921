#include "shared/widgets/shanshui_background.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "shared/widgets/frame_ticker.h"
#include "shared/widgets/motion_environment.h"

namespace {

constexpr double kRevealSeconds = 1.5;
constexpr double kFadeSeconds = 0.9;
constexpr double kLifeSeconds = 12;

double seconds(const QElapsedTimer& clock) {
  return clock.nsecsElapsed() / 1e9;
}

}  // namespace

ShanshuiBackground::ShanshuiBackground(bool active, QWidget* parent)
    : QWidget(parent),
      _active(active),
      _ticker(std::make_unique<FrameTicker>([this](double) { tick(); })) {
  _reveal.value = active ? 1 : 0;
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&MotionEnvironment::instance(), &MotionEnvironment::changed, this,
          &ShanshuiBackground::_syncEnvironment);
  _syncEnvironment();
}

ShanshuiBackground::~ShanshuiBackground() = default;

void ShanshuiBackground::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  _syncMotion();
}

double ShanshuiBackground::clarity() const {
  // Ease-out and ease-in cubic, written out: every tick and every paint asks, and a curve
  // object is an allocation each time.
  const double progress = std::clamp(_reveal.value, 0.0, 1.0);
  if (_revealDirection == Direction::reverse) return progress * progress * progress;
  const double rest = 1 - progress;
  return 1 - rest * rest * rest;
}

bool ShanshuiBackground::isAnimating() const {
  return _ticker->isActive();
}

void ShanshuiBackground::_syncEnvironment() {
  const MotionEnvironment& environment = MotionEnvironment::instance();
  _foreground = environment.foreground();
  _reduceMotion = environment.reduceMotion();
  _syncMotion();
}

void ShanshuiBackground::stopAll() {
  _reveal.running = false;
  _life.running = false;
}

void ShanshuiBackground::_syncMotion() {
  if (!_foreground || !_tickerEnabled || _reduceMotion) {
    stopAll();
    if (_reduceMotion) {
      _reveal.value = _active ? 1 : 0;
      _life.value = 0;
    }
  } else if (_active) {
    if (!_life.running) startLife();
    if (_reveal.value < 1) runReveal(Direction::forward);
  } else if (_reveal.value > 0) {
    runReveal(Direction::reverse);
  } else {
    _life.running = false;
  }
  updateTicker();
  update();
}

void ShanshuiBackground::runReveal(Direction direction) {
  if (_reveal.running && _revealDirection == direction) return;
  _revealDirection = direction;
  _reveal.running = true;
  _reveal.startValue = _reveal.value;
  _reveal.clock.start();
}

void ShanshuiBackground::startLife() {
  _life.running = true;
  _life.startValue = _life.value;
  _life.clock.start();
}

void ShanshuiBackground::updateTicker() {
  if (_reveal.running || _life.running) {
    _ticker->start();
  } else {
    _ticker->stop();
  }
}

void ShanshuiBackground::tick() {
  const bool revealing = _reveal.running;
  if (_reveal.running) {
    const double elapsed = seconds(_reveal.clock);
    if (_revealDirection == Direction::forward) {
      _reveal.value = std::min(1.0, _reveal.startValue + elapsed / kRevealSeconds);
      _reveal.running = _reveal.value < 1;
    } else {
      _reveal.value = std::max(0.0, _reveal.startValue - elapsed / kFadeSeconds);
      _reveal.running = _reveal.value > 0;
      // The fade has ended: the scene is still again, unless it was turned back on meanwhile.
      if (!_reveal.running && !_active) _life.running = false;
    }
  }
  if (_life.running) {
    _life.value = std::fmod(_life.startValue + seconds(_life.clock) / kLifeSeconds, 1.0);
  }
  updateTicker();
  if (revealing) {
    update();
    _lastMoving = {};
    return;
  }
  // Only birds and ripples move once the reveal has settled: repaint where they were and are.
  const ShanshuiPainter::MovingAreas moving =
      ShanshuiPainter::movingAreas(size(), clarity(), _life.value);
  update(ShanshuiPainter::repaintRegion(_lastMoving, moving));
  _lastMoving = moving;
}

void ShanshuiBackground::showEvent(QShowEvent* event) {
  _tickerEnabled = true;
  _syncMotion();
  QWidget::showEvent(event);
}

void ShanshuiBackground::hideEvent(QHideEvent* event) {
  _tickerEnabled = false;
  _syncMotion();
  // The still layers are two window-sized pixmaps: a window hidden to the tray need not keep
  // them, and showing it again rebuilds them (tens of milliseconds). A page covered inside a
  // shown window keeps them, so coming back to it costs nothing.
  if (!window()->isVisible()) _painter = ShanshuiPainter();
  QWidget::hideEvent(event);
}

void ShanshuiBackground::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  _painter.paint(painter, size(), clarity(), _life.value, event->region());
}
