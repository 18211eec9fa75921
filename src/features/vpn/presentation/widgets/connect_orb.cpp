/*
 * Joins the tunnel state, the pointer and a frame ticker into one animated button. State changes
 * and pointer events go into the motion object; each tick that advances it refreshes the water
 * snapshot and asks for a repaint, of the changed area alone where possible. paintEvent() then
 * draws the scene built from the motion and that snapshot, and keeps it for the next comparison.
 * Whatever affects visibility, foreground, reduced motion or the state has to end in _syncClock(),
 * which alone starts and stops the ticker.
 */
#include "features/vpn/presentation/widgets/connect_orb.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "features/vpn/presentation/widgets/connect_orb_geometry.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/frame_ticker.h"
#include "shared/widgets/motion_environment.h"

QString ConnectOrb::headlineFor(TunnelState state) {
  switch (state) {
    case TunnelState::idle:
      return QStringLiteral("开启云帆");
    case TunnelState::requestingPermission:
    case TunnelState::issuingConfig:
    case TunnelState::connecting:
      return QStringLiteral("起航中");
    case TunnelState::connected:
      return QStringLiteral("已抵彼岸");
    case TunnelState::disconnecting:
      return QStringLiteral("归航中");
    case TunnelState::error:
      return QStringLiteral("点按重试");
  }
  return {};
}

ConnectOrb::ConnectOrb(QWidget* parent)
    : QAbstractButton(parent),
      _clock(std::make_unique<FrameTicker>([this](double elapsed) { _tick(elapsed); })) {
  _snapshot = _motion.water().snapshot();
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  // Reached by Tab, where it shows a ring; a tap leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAccessibleName(QStringLiteral("云帆连接"));

  // The signals only set a target; the ticks ease the press towards it.
  connect(this, &QAbstractButton::pressed, this, [this] { _motion.setPressTarget(1); });
  connect(this, &QAbstractButton::released, this, [this] { _motion.setPressTarget(0); });
  connect(this, &QAbstractButton::clicked, this, [this] {
    // No haptic engine on the desktop. A copy, because the owner may replace the callback.
    if (const auto onTap = _onTap; usable()) onTap();
  });
  connect(&MotionEnvironment::instance(), &MotionEnvironment::changed, this,
          &ConnectOrb::_syncEnvironment);
  // The signal reports later changes only, so the current values are read once here. The ticker
  // still waits for showEvent(), as _tickerEnabled starts out false.
  _syncEnvironment();
  _updateEnabled();
}

// Defined here because the header only forward-declares FrameTicker, and unique_ptr needs the full
// type to delete it.
ConnectOrb::~ConnectOrb() = default;

void ConnectOrb::setOnTap(std::function<void()> onTap) {
  _onTap = std::move(onTap);
  _updateEnabled();
}

void ConnectOrb::setTunnelState(TunnelState state) {
  if (state == tunnelState()) return;
  // The motion takes the state first, since usable(), headline() and animates() read it back from
  // there. The snapshot is renewed at once because error resets the water and also stops the ticks
  // that would otherwise deliver it.
  _motion.setState(state);
  _snapshot = _motion.water().snapshot();
  _updateEnabled();
  _syncClock();
  update();
}

bool ConnectOrb::isAnimating() const {
  return _clock->isActive();
}

bool ConnectOrb::animates() const {
  return _foreground && _tickerEnabled && !_reduceMotion && tunnelState() != TunnelState::error;
}

bool ConnectOrb::usable() const {
  return static_cast<bool>(_onTap) && !isBusy(tunnelState());
}

void ConnectOrb::_updateEnabled() {
  setEnabled(usable());
  // The headline is the button's value; the painted text is not a separate node.
  setAccessibleDescription(headline());
}

void ConnectOrb::_syncEnvironment() {
  const MotionEnvironment& environment = MotionEnvironment::instance();
  _foreground = environment.foreground();
  _reduceMotion = environment.reduceMotion();
  _syncClock();
}

void ConnectOrb::_syncClock() {
  // Without ticks nothing would finish a running transition, so each sync jumps to the targets and
  // repaints once.
  if (_reduceMotion) {
    _motion.settle();
    _snapshot = _motion.water().snapshot();
    update();
  }
  if (animates() && !_clock->isActive()) {
    _motion.forgetClock();
    _clock->start();
  } else if (!animates() && _clock->isActive()) {
    // Forgetting the last tick keeps the next start from taking one large step.
    _clock->stop();
    _motion.forgetClock();
    _motion.forgetPointer();
  }
}

void ConnectOrb::_tick(double elapsedSeconds) {
  // A skipped tick changes nothing, so it costs no repaint.
  if (!_motion.tick(elapsedSeconds)) return;
  _snapshot = _motion.water().snapshot();
  // Often only the water and the busy arc have moved: repainting just them also spares the
  // background under the rest of the orb.
  const QRectF square = orbSquare();
  // The water pointer in _painted refers to _snapshot, which already holds the new frame, so the
  // comparison must rest on the other scene fields. An empty region, also used before the first
  // paint, means that the whole widget is repainted.
  const QRegion changed =
      _painted ? _painter.changedArea(square.width(), *_painted, scene()) : QRegion();
  if (changed.isEmpty()) {
    update();
  } else {
    update(changed.translated(square.topLeft().toPoint()));
  }
}

// The scene borrows _snapshot by pointer: it must not outlive the widget, and it shows whatever
// the snapshot holds when it is read.
ConnectOrbScene ConnectOrb::scene() const {
  ConnectOrbScene scene;
  scene.tint = _motion.tint();
  scene.time = _motion.time();
  scene.level = _motion.level();
  scene.press = _motion.press();
  scene.busy = isBusy(tunnelState());
  scene.connected = tunnelState() == TunnelState::connected;
  scene.water = &_snapshot;
  return scene;
}

// Centres a square of at most kSize: a 301 × 260 widget gets side 240 at (30, 10), with the left
// edge floored from 30.5.
QRectF ConnectOrb::orbSquare() const {
  const double side =
      std::min<double>({static_cast<double>(width()), static_cast<double>(height()), kSize});
  // On whole pixels, so that the kept images of the scene land exactly where they belong.
  return {std::floor((width() - side) / 2), std::floor((height() - side) / 2), side, side};
}

void ConnectOrb::_disturb(QPointF localPosition, bool pressed) {
  if (!animates() || !usable()) return;
  const QRectF square = orbSquare();
  if (square.isEmpty()) return;
  // Converts widget pixels to design units: with a side of 240, a point 120 px into the square
  // becomes 120 × 280 / 240 = 140.
  _motion.stir((localPosition - square.topLeft()) * (orb_geometry::kDesignSide / square.width()),
               pressed);
}

void ConnectOrb::showEvent(QShowEvent* event) {
  _tickerEnabled = true;
  _syncClock();
  QAbstractButton::showEvent(event);
}

void ConnectOrb::hideEvent(QHideEvent* event) {
  // A hidden orb is like a screen whose tickers are muted.
  _tickerEnabled = false;
  _syncClock();
  QAbstractButton::hideEvent(event);
}

void ConnectOrb::mousePressEvent(QMouseEvent* event) {
  _disturb(event->position(), /*pressed=*/true);
  QAbstractButton::mousePressEvent(event);
}

void ConnectOrb::mouseMoveEvent(QMouseEvent* event) {
  _disturb(event->position(), /*pressed=*/false);
  QAbstractButton::mouseMoveEvent(event);
}

void ConnectOrb::mouseReleaseEvent(QMouseEvent* event) {
  // Drops the last point, so the next move only records a new one and does not count as a stroke
  // from here.
  _motion.forgetPointer();
  QAbstractButton::mouseReleaseEvent(event);
}

void ConnectOrb::leaveEvent(QEvent* event) {
  // Otherwise coming back in at another spot would look like one long, strong stroke.
  _motion.forgetPointer();
  QAbstractButton::leaveEvent(event);
}

// The button takes clicks by this test, so widget space around the centred square does not react.
bool ConnectOrb::hitButton(const QPoint& position) const {
  return orbSquare().contains(position);
}

void ConnectOrb::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRectF square = orbSquare();
  painter.translate(square.topLeft());
  const ConnectOrbScene painted = scene();
  const double side = square.width();
  _painter.paint(painter, side, painted);
  _painted = painted;

  // The exposed rectangle is moved into the square's coordinates, which lets a repaint of the
  // water alone skip the text.
  _painter.paintHeadline(painter, side, headline(),
                         QRectF(event->rect()).translated(-square.topLeft()));
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x3F, 0x7A, 0x6E), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 px pen is centred on an ellipse inset by 1 px, so the ring stays within the square.
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
  }
}
