/*
 * Draws the labels as one pill-shaped row and turns a left-button release into a callback with the
 * segment's index. Painting and hit testing both use segmentRect, so the area drawn is the area
 * that reacts. Whether a callback is set decides the enabled state, which in turn picks the
 * colours. A click leaves _selected alone until setSelectedIndex is called.
 */
#include "shared/widgets/segmented_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"

namespace {

constexpr int kHeight = 40;
constexpr int kMinimumSegmentWidth = 64;

}  // namespace

SegmentedButton::SegmentedButton(QStringList labels, QWidget* parent)
    : QWidget(parent), _labels(std::move(labels)) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // No callback exists yet; setOnSelected enables the widget, and disables it again when given an
  // empty one.
  setEnabled(false);
  setCursor(Qt::PointingHandCursor);
}

// The index is not range-checked: one outside the labels is stored and simply paints no highlight.
void SegmentedButton::setSelectedIndex(int index) {
  if (index == _selected) return;
  _selected = index;
  update();
}

void SegmentedButton::setOnSelected(std::function<void(int)> onSelected) {
  _onSelected = std::move(onSelected);
  setEnabled(static_cast<bool>(_onSelected));
}

QSize SegmentedButton::sizeHint() const {
  const QFontMetrics metrics(theme::textFont(14, QFont::Medium));
  // Segments share the width of the widest label plus 24, with 64 as the floor. Labels 30 and 50
  // wide give 74 each, 148 in total.
  int widest = kMinimumSegmentWidth;
  for (const QString& label : _labels)
    widest = std::max(widest, metrics.horizontalAdvance(label) + 24);
  return {widest * static_cast<int>(_labels.size()), kHeight};
}

QRect SegmentedButton::segmentRect(int index) const {
  // At least 1, so an empty label list does not divide by zero.
  const int count = std::max<int>(1, static_cast<int>(_labels.size()));
  // Both edges are computed from the full width, so neighbours meet without gaps and the last one
  // ends at the widget's edge: a width of 100 over three segments splits at 33 and 66.
  const int left = width() * index / count;
  const int right = width() * (index + 1) / count;
  return {left, 0, right - left, height()};
}

void SegmentedButton::paintEvent(QPaintEvent*) {
  const ColorScheme& s = kLightColorScheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(outline, outline.height() / 2, outline.height() / 2);

  if (_selected >= 0 && _selected < _labels.size()) {
    painter.save();
    // The clip rounds the highlight of the first and last segments; restoring it afterwards keeps
    // the border from being cut.
    painter.setClipPath(shape);
    painter.fillRect(segmentRect(_selected), isEnabled() ? theme::color(s.secondaryContainer)
                                                         : theme::faded(s.onSurface, 0.12));
    painter.restore();
  }
  const QColor border = isEnabled() ? theme::color(s.outline) : theme::faded(s.onSurface, 0.12);
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  for (int i = 1; i < _labels.size(); ++i) {
    // The half pixel puts the divider on one pixel column instead of blurring it across two.
    const double x = segmentRect(i).left() + 0.5;
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
  }

  painter.setFont(theme::textFont(14, QFont::Medium));
  for (int i = 0; i < _labels.size(); ++i) {
    QColor text = theme::color(i == _selected ? s.onSecondaryContainer : s.onSurface);
    if (!isEnabled()) text = theme::faded(s.onSurface, 0.38);
    painter.setPen(text);
    painter.drawText(segmentRect(i), Qt::AlignCenter, _labels[i]);
  }
}

void SegmentedButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!_onSelected || event->button() != Qt::LeftButton) return;
  // A release outside the widget matches no segment, so dragging off before letting go reports
  // nothing.
  for (int i = 0; i < _labels.size(); ++i) {
    // Choosing the segment already selected changes nothing, so it reports nothing.
    if (segmentRect(i).contains(event->position().toPoint()) && i != _selected) {
      // A copy, because the owner may replace the callback while it runs.
      const auto onSelected = _onSelected;
      onSelected(i);
      // Nothing of the widget is read after the callback, which may have changed the selection.
      return;
    }
  }
}
