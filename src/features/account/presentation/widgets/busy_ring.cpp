/*
 * Paints an arc whose position and length follow from the seconds the ticker last reported. Show,
 * hide and motion-environment changes all end in _sync, which alone starts and stops the ticker;
 * each tick stores its time and requests a repaint.
 */
#include "features/account/presentation/widgets/busy_ring.h"

#include <QPainter>

#include <cmath>

#include "shared/widgets/frame_ticker.h"
#include "shared/widgets/motion_environment.h"

BusyRing::BusyRing(int diameter, qreal strokeWidth, QColor colour, QWidget* parent)
    : QWidget(parent),
      _strokeWidth(strokeWidth),
      _colour(colour),
      _ticker(std::make_unique<FrameTicker>([this](double seconds) {
        _seconds = seconds;
        update();
      })) {
  setFixedSize(diameter, diameter);
  setAccessibleName(QStringLiteral("加载中"));
  connect(&MotionEnvironment::instance(), &MotionEnvironment::changed, this, &BusyRing::_sync);
}

BusyRing::~BusyRing() = default;

bool BusyRing::isTurning() const {
  return _ticker->isActive();
}

void BusyRing::showEvent(QShowEvent*) {
  _shown = true;
  _sync();
}

void BusyRing::hideEvent(QHideEvent*) {
  _shown = false;
  _sync();
}

void BusyRing::_sync() {
  const MotionEnvironment& environment = MotionEnvironment::instance();
  const bool turn = _shown && environment.foreground() && !environment.reduceMotion();
  if (turn && !_ticker->isActive()) _ticker->start();
  if (!turn && _ticker->isActive()) _ticker->stop();
  update();
}

void BusyRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(_colour, _strokeWidth);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  // The pen is centred on the arc's path, so half the stroke would be clipped at the widget's edge
  // without this inset.
  const qreal inset = _strokeWidth / 2;
  const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  // One turn every 1.3 s while the arc breathes between a tenth and three quarters of the ring.
  const double turn = std::fmod(_seconds / 1.3, 1.0);
  const double sweep = 0.1 + 0.65 * (0.5 - 0.5 * std::cos(_seconds * 2 * M_PI / 1.3));
  // Qt counts sixteenths of a degree counter-clockwise from three o'clock. At 0 s the start is 90
  // * 16 = 1440, the top, and the negative span runs clockwise.
  const int start = static_cast<int>(std::lround((90 - turn * 360) * 16));
  painter.drawArc(ring, start, -static_cast<int>(std::lround(sweep * 360 * 16)));
}
