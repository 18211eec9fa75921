/*
 * Maps the polyline to device pixels, fills a grid with the squared distance from each pixel
 * centre to the line, turns the distances into premultiplied colour in a scratch image and blends
 * that image once. The points, distances and image are kept between calls for their memory only: a
 * draw overwrites what it reads, so nothing carries over from an earlier stroke. Since they are
 * shared, one instance can serve only one draw at a time.
 */
#include "shared/widgets/soft_stroke.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

void SoftStroke::draw(QPainter& painter, std::span<const QPointF> polyline, double width,
                      QRgb colour, double opacity) {
  if (polyline.empty()) return;
  // Device pixels from here on.
  const qreal ratio = painter.device()->devicePixelRatioF();
  const QTransform transform = painter.transform() * QTransform::fromScale(ratio, ratio);
  // The scale is read from the x axis alone, so the width is right for uniform scaling. A width of
  // 2 at a ratio of 1.5 with no other scale gives radius 1.5 and reach 2.
  const double radius = width * std::hypot(transform.m11(), transform.m12()) / 2;
  const double reach = radius + 0.5;
  _points.clear();
  QPointF low(transform.map(polyline[0]));
  QPointF high = low;
  for (const QPointF point : polyline) {
    const QPointF mapped = transform.map(point);
    _points.push_back(mapped);
    low = QPointF(std::min(low.x(), mapped.x()), std::min(low.y(), mapped.y()));
    high = QPointF(std::max(high.x(), mapped.x()), std::max(high.y(), mapped.y()));
  }
  // The line's fringe and a pixel to spare around it.
  const QRect bounds =
      QRectF(low, high).adjusted(-reach - 1, -reach - 1, reach + 1, reach + 1).toAlignedRect();
  const int columns = bounds.width();
  const int rows = bounds.height();
  // First the squared distance from each pixel centre to the nearest segment, in a loop without
  // branches or roots; then the coverage, one root for each pixel of the fringe only.
  const auto outside = static_cast<float>(reach * reach);
  // Pixels that no segment comes near keep this cap, which the colour pass below reads as
  // transparent.
  _distance.assign(static_cast<std::size_t>(columns * rows), outside);
  const QPointF origin(bounds.topLeft());
  // Each segment with its ends; a lone point is a dot.
  const std::size_t segments = std::max<std::size_t>(1, _points.size() - 1);
  for (std::size_t i = 0; i < segments; ++i) {
    const QPointF a = _points[i] - origin;
    const QPointF b = (i + 1 < _points.size() ? _points[i + 1] : _points[i]) - origin;
    const QPointF along = b - a;
    const double length = QPointF::dotProduct(along, along);
    // A segment of zero length gets inverse 0, so t stays 0 and the distance is measured to its
    // start without a division by zero.
    const auto inverse = static_cast<float>(length > 0 ? 1 / length : 0);
    const auto alongX = static_cast<float>(along.x());
    const auto alongY = static_cast<float>(along.y());
    const int left = std::max(0, static_cast<int>(std::floor(std::min(a.x(), b.x()) - reach)));
    const int right =
        std::min(columns, static_cast<int>(std::ceil(std::max(a.x(), b.x()) + reach)));
    const int top = std::max(0, static_cast<int>(std::floor(std::min(a.y(), b.y()) - reach)));
    const int bottom = std::min(rows, static_cast<int>(std::ceil(std::max(a.y(), b.y()) + reach)));
    for (int y = top; y < bottom; ++y) {
      float* line = _distance.data() + static_cast<std::size_t>(y * columns);
      const auto fromY = static_cast<float>(y + 0.5 - a.y());
      const auto startX = static_cast<float>(left + 0.5 - a.x());
      for (int x = left; x < right; ++x) {
        // The pixel centre from the segment's start, and from the nearest point of the segment.
        const float fromX = startX + static_cast<float>(x - left);
        // Clamping t to the segment is what rounds the caps. With a segment 10 long along x and a
        // pixel centre at (13, 4) from its start, t is 1.3, becomes 1, and the squared distance is
        // 9 + 16 = 25.
        const float t = std::min(std::max((fromX * alongX + fromY * alongY) * inverse, 0.0F), 1.0F);
        const float nearestX = fromX - alongX * t;
        const float nearestY = fromY - alongY * t;
        // Keeping the minimum covers a joint once, so a translucent line is not darker where
        // segments meet.
        line[x] = std::min(line[x], nearestX * nearestX + nearestY * nearestY);
      }
    }
  }

  // The image only grows, each side on its own, so strokes of varying size soon stop allocating.
  if (_layer.width() < columns || _layer.height() < rows) {
    _layer =
        QImage(QSize(columns, rows).expandedTo(_layer.size()), QImage::Format_ARGB32_Premultiplied);
  }
  const auto alpha = static_cast<float>(std::clamp(opacity, 0.0, 1.0) * qAlpha(colour));
  const auto red = static_cast<unsigned>(qRed(colour));
  const auto green = static_cast<unsigned>(qGreen(colour));
  const auto blue = static_cast<unsigned>(qBlue(colour));
  const double inside = reach > 1 ? (reach - 1) * (reach - 1) : -1;
  for (int y = 0; y < rows; ++y) {
    auto* pixels = reinterpret_cast<QRgb*>(_layer.scanLine(y));
    const float* distance = _distance.data() + static_cast<std::size_t>(y * columns);
    for (int x = 0; x < columns; ++x) {
      const float squared = distance[x];
      // The zero must be written, because the image still holds the previous stroke's pixels.
      if (squared >= outside) {
        pixels[x] = 0;
        continue;
      }
      const auto coverage = static_cast<float>(
          squared <= inside ? 1.0 : std::clamp(reach - std::sqrt(squared), 0.0, 1.0));
      const auto a = static_cast<unsigned>(alpha * coverage + 0.5F);
      auto channel = [a](unsigned value) { return (value * a + 127) / 255; };
      pixels[x] = a << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
    }
  }
  painter.save();
  painter.resetTransform();
  // The points already carry the transform, so the blit goes out untransformed, in logical units:
  // at ratio 1.5, bounds at (30, 60) land at (20, 40) and image pixels meet device pixels one to
  // one.
  painter.drawImage(QRectF(QPointF(bounds.topLeft()) / ratio, QSizeF(bounds.size()) / ratio),
                    _layer, QRectF(0, 0, columns, rows));
  painter.restore();
}
