/*
 * Splits a line's start into a whole device pixel and a quarter-pixel phase, then places a kept
 * image of that phase at the whole pixel. entry looks the image up and strokes it on a miss. The
 * key holds only index, point count and phase, so for one canvas and ratio a ripple's shape,
 * height, pen width and colour apart from alpha must stay the same, or a stale image is drawn.
 */
#include "shared/widgets/ripple_images.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

void RippleImages::draw(QPainter& painter, QSize canvas, int index, std::span<const QPointF> points,
                        const QPen& pen) {
  if (points.empty()) return;
  const qreal ratio = painter.device()->devicePixelRatioF();
  if (canvas != _canvas || ratio != _ratio) {
    _entries.clear();
    _canvas = canvas;
    _ratio = ratio;
  }
  // A quarter of a device pixel off at most: no eye follows a one-pixel line that closely.
  const double start = points[0].x() * ratio;
  double whole = std::floor(start);
  int phase = static_cast<int>(std::lround((start - whole) * kPhases));
  // Rounding can reach the next pixel: a start of 10.9 gives 3.6, rounded to 4, which becomes
  // pixel 11 with phase 0. A start of 10.3 gives pixel 10 with phase 1.
  if (phase == kPhases) {
    whole += 1;
    phase = 0;
  }
  // The reference points into _entries and holds only until the next insertion or clear.
  const Entry& kept = entry(index, points, phase, pen);
  const qreal opacity = painter.opacity();
  // The image is fully opaque in colour, so the pen's alpha is applied here, on top of the
  // painter's own opacity.
  painter.setOpacity(opacity * pen.color().alphaF());
  painter.drawImage(QPointF((whole + kept.offset.x()) / ratio, kept.offset.y() / ratio),
                    kept.image);
  painter.setOpacity(opacity);
}

const RippleImages::Entry& RippleImages::entry(int index, std::span<const QPointF> points,
                                               int phase, const QPen& pen) {
  const auto found = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& entry) {
    return entry.index == index && entry.count == points.size() && entry.phase == phase;
  });
  if (found != _entries.end()) return *found;

  // The curves with their start moved to x = 0.
  const QPointF shift(-points[0].x(), 0);
  QPainterPath path(points[0] + shift);
  for (std::size_t i = 1; i + 1 < points.size(); i += 2)
    path.quadTo(points[i] + shift, points[i + 1] + shift);
  QPen opaque = pen;
  QColor colour = pen.color();
  colour.setAlphaF(1);
  opaque.setColor(colour);

  // Room for half the pen, its caps and the antialiasing fringe, in device pixels.
  const double penWidth = pen.isCosmetic() ? pen.widthF() : pen.widthF() * _ratio;
  // A cosmetic pen's width is already in device pixels and is not scaled. A one-pixel pen gives a
  // margin of 2.
  const int margin = static_cast<int>(std::ceil(penWidth / 2)) + 1;
  const QRectF bounds = path.boundingRect();
  const int top = static_cast<int>(std::floor(bounds.top() * _ratio)) - margin;
  const int bottom = static_cast<int>(std::ceil(bounds.bottom() * _ratio)) + margin;
  // The extra pixel makes room for the phase, which shifts the line right by up to three quarters
  // of a pixel.
  const int width = static_cast<int>(std::ceil(bounds.right() * _ratio)) + 1 + 2 * margin;
  Entry& entry = _entries.emplace_back();
  entry.index = index;
  entry.count = points.size();
  entry.phase = phase;
  entry.offset = QPoint(-margin, top);
  entry.image = QImage(width, bottom - top, QImage::Format_ARGB32_Premultiplied);
  entry.image.fill(Qt::transparent);
  entry.image.setDevicePixelRatio(_ratio);
  QPainter painter(&entry.image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The painter works in logical units, so these device-pixel shifts are divided by the ratio. The
  // line then starts at the margin plus its phase, matching the offset stored above.
  painter.translate((margin + static_cast<double>(phase) / kPhases) / _ratio, -top / _ratio);
  painter.strokePath(path, opaque);
  return entry;
}
