/*
 * Turns a row into a button that paints only a state tint and leaves its content to child widgets.
 */
#include "shared/widgets/page/clickable_row.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

ClickableRow::ClickableRow(Tint tint, QWidget* parent) : QAbstractButton(parent), _tint(tint) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void ClickableRow::passClicksThroughLabels() {
  // The search is recursive, so labels in nested containers are covered too; labels added later
  // are not.
  for (QLabel* label : findChildren<QLabel*>()) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void ClickableRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Presses the row and releases it a moment later, so the pressed tint shows before clicked is
    // emitted.
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void ClickableRow::paintEvent(QPaintEvent*) {
  if (!(underMouse() || isDown() || hasFocus())) return;
  QColor overlay = QColor::fromRgba(_tint.colour);
  overlay.setAlphaF(isDown() ? _tint.pressed : (hasFocus() ? _tint.focused : _tint.hovered));
  QPainter painter(this);
  painter.fillRect(rect(), overlay);
}
