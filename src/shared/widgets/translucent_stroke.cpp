/*
 * Strokes the path into a scratch image that covers only its mapped bounds, then blends that image
 * at the requested opacity. The image is kept between calls and only grows, so it is cleared
 * before each stroke.
 */
#include "shared/widgets/translucent_stroke.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

void TranslucentStroke::draw(QPainter& painter, const QPainterPath& path, const QPen& pen,
                             double opacity) {
  const QTransform transform = painter.transform();
  const double scale = pen.isCosmetic() ? 1 : std::hypot(transform.m11(), transform.m12());
  // Half the pen and the antialiasing fringe around the curve's control points.
  const double margin = std::max(1.0, pen.widthF()) * scale / 2 + 2;
  const QRect bounds = transform.map(path)
                           .controlPointRect()
                           .adjusted(-margin, -margin, margin, margin)
                           .toAlignedRect();
  if (bounds.isEmpty()) return;
  const qreal ratio = painter.device()->devicePixelRatioF();
  const QSize pixels = (QSizeF(bounds.size()) * ratio).toSize();
  if (_layer.width() < pixels.width() || _layer.height() < pixels.height()) {
    _layer = QImage(pixels.expandedTo(_layer.size()), QImage::Format_ARGB32_Premultiplied);
  }
  _layer.fill(Qt::transparent);
  {
    QPainter layer(&_layer);
    layer.setRenderHints(painter.renderHints());
    layer.scale(ratio, ratio);
    layer.translate(-bounds.topLeft());
    // Combining puts the painter's transform first: a point is mapped by it, then shifted by the
    // bounds' corner, then scaled to device pixels.
    layer.setTransform(transform, /*combine=*/true);
    layer.strokePath(path, pen);
  }
  painter.save();
  painter.resetTransform();
  // Multiplied, so an opacity already set on the painter still counts; restore brings it back.
  painter.setOpacity(painter.opacity() * opacity);
  painter.drawImage(QRectF(bounds), _layer, QRectF(QPointF(0, 0), QSizeF(pixels)));
  painter.restore();
}
