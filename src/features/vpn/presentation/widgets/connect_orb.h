#pragma once

#include <QAbstractButton>

#include <functional>
#include <memory>
#include <optional>

#include "features/vpn/domain/tunnel_state.h"
#include "features/vpn/presentation/widgets/connect_orb_motion.h"
#include "features/vpn/presentation/widgets/connect_orb_painter.h"

class FrameTicker;

// The round connect button of the home page: a disc with water and a sailing boat that shows
// the tunnel state, with the state's headline under the boat. A tap asks the owner to
// connect; the orb can be tapped only while a tap callback is set and the state is not busy.
// It moves only while shown, in the foreground, without reduced motion and not in error.
class ConnectOrb : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 240;

  explicit ConnectOrb(QWidget* parent = nullptr);
  ~ConnectOrb() override;

  TunnelState tunnelState() const { return _motion.state(); }
  void setTunnelState(TunnelState state);

  // The owner's connect action; an empty function means the orb cannot be used at the moment.
  void setOnTap(std::function<void()> onTap);

  // The text under the boat for the current state.
  QString headline() const { return headlineFor(tunnelState()); }
  static QString headlineFor(TunnelState state);

  // Whether the scene is moving, that is whether its frame ticker runs.
  bool isAnimating() const;
  const ConnectOrbMotion& motion() const { return _motion; }

  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  bool animates() const;
  bool usable() const;
  void _syncEnvironment();
  void _syncClock();
  void _tick(double elapsedSeconds);
  void _disturb(QPointF localPosition, bool pressed);
  void _updateEnabled();
  QRectF orbSquare() const;
  ConnectOrbScene scene() const;

  std::function<void()> _onTap;
  std::unique_ptr<FrameTicker> _clock;
  ConnectOrbMotion _motion{TunnelState::idle};
  BoatWaterSnapshot _snapshot;
  ConnectOrbPainter _painter;
  // The scene of the last painted frame, against which a tick finds what changed.
  std::optional<ConnectOrbScene> _painted;
  bool _foreground = true;
  bool _tickerEnabled = false;
  bool _reduceMotion = false;
};
