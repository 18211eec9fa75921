/*
 * Draws an arc whose position and length both derive from _seconds, which the ticker's callback
 * writes and paintEvent reads. Showing, hiding and environment changes all lead to _sync, the one
 * place that starts or stops the ticker. Stopping leaves _seconds alone, so the last arc stays
 * visible.
 */
#include "shared/widgets/progress_ring.h"

#include <QPainter>

#include <cmath>

#include "shared/widgets/frame_ticker.h"
#include "shared/widgets/motion_environment.h"

namespace {

// One turn every 1.3 s while the arc breathes between a tenth and three quarters of the ring.
constexpr double kSecondsPerTurn = 1.3;
constexpr double kShortestSweep = 0.1;
constexpr double kLongestSweep = 0.75;

}  // namespace

ProgressRing::ProgressRing(int diameter, QColor colour, double strokeWidth, QWidget* parent)
    : QWidget(parent),
      _diameter(diameter),
      _colour(colour),
      _strokeWidth(strokeWidth),
      _ticker(std::make_unique<FrameTicker>([this](double elapsed) {
        _seconds = elapsed;
        update();
      })) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QStringLiteral("加载中"));
  // With the ring as receiver, Qt drops this connection when the ring is destroyed.
  connect(&MotionEnvironment::instance(), &MotionEnvironment::changed, this, &ProgressRing::_sync);
}

// Defined here because the unique_ptr needs the complete FrameTicker, which the header only
// declares.
ProgressRing::~ProgressRing() = default;

void ProgressRing::setColour(QColor colour) {
  _colour = colour;
  update();
}

bool ProgressRing::isSpinning() const {
  return _ticker->isActive();
}

void ProgressRing::showEvent(QShowEvent*) {
  _shown = true;
  _sync();
}

void ProgressRing::hideEvent(QHideEvent*) {
  _shown = false;
  _sync();
}

void ProgressRing::_sync() {
  const MotionEnvironment& environment = MotionEnvironment::instance();
  const bool spin = _shown && environment.foreground() && !environment.reduceMotion();
  // The ticker is touched only when its state has to change, so a repeated sync leaves a running
  // turn undisturbed.
  if (spin && !_ticker->isActive()) _ticker->start();
  if (!spin && _ticker->isActive()) _ticker->stop();
  update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(_colour, _strokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // The pen straddles its path, so half its width is taken off each side to keep the stroke inside
  // the widget.
  const double inset = _strokeWidth / 2;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  const double turn = std::fmod(_seconds / kSecondsPerTurn, 1.0);
  // One breath lasts one turn: the sweep is 0.1 at 0 s, 0.75 at 0.65 s and 0.1 again at 1.3 s.
  const double breath = 0.5 - 0.5 * std::cos(_seconds * 2 * M_PI / kSecondsPerTurn);
  const double sweep = kShortestSweep + (kLongestSweep - kShortestSweep) * breath;
  // Qt counts angles in sixteenths of a degree, counter-clockwise; the arc turns clockwise.
  const int start = static_cast<int>(std::lround((90 - turn * 360) * 16));
  // A negative span runs clockwise. At 0.65 s the arc starts at -1440 (six o'clock) and spans
  // -4320, three quarters of the ring.
  painter.drawArc(box, start, -static_cast<int>(std::lround(sweep * 360 * 16)));
}
