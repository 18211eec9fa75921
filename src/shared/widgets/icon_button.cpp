/*
 * Draws one icon glyph with hover, press and focus feedback, and ties the enabled state to whether
 * a callback is set. The button starts disabled; setOnPressed stores a callback and enables it,
 * and a click then runs that callback. Painting goes from overlay to ring to glyph, so the glyph
 * stays on top.
 */
#include "shared/widgets/icon_button.h"

#include <QPainter>

#include "shared/theme/app_theme.h"

IconButton::IconButton(char16_t icon, int iconPixelSize, QColor colour, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _iconPixelSize(iconPixelSize), _colour(colour) {
  setFixedSize(48, 48);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // Reached by Tab, where it shows a ring; a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setEnabled(false);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // A copy, because the owner may replace the callback while it runs.
    if (const auto onPressed = _onPressed) onPressed();
  });
}

void IconButton::setOnPressed(std::function<void()> onPressed) {
  _onPressed = std::move(onPressed);
  // An empty function converts to false, so passing one disables the button again.
  setEnabled(static_cast<bool>(_onPressed));
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Pressing Space sets isDown without the mouse being over the button, so either state brings up
  // the overlay.
  if (isEnabled() && (underMouse() || isDown())) {
    QColor overlay = _colour;
    overlay.setAlphaF(isDown() ? 0.12 : 0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlay);
    painter.drawEllipse(QRectF(4, 4, 40, 40));
  }
  if (hasFocus()) {
    QColor ring = _colour;
    ring.setAlphaF(0.7);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-px pen straddles the ellipse's edge, so the ring spans 2 to 46 and stays inside the
    // 48-px widget.
    painter.drawEllipse(QRectF(3, 3, 42, 42));
  }
  QColor colour = _colour;
  if (!isEnabled()) colour.setAlphaF(0.38);
  painter.setPen(colour);
  painter.setFont(theme::iconFont(_iconPixelSize));
  painter.drawText(rect(), Qt::AlignCenter, theme::iconText(_icon));
}
