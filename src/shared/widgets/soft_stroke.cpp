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
  _coverage.assign(static_cast<std::size_t>(columns * rows), 0.0F);
  const QPointF origin(bounds.topLeft());

  for (std::size_t i = 0; i < _points.size(); ++i) {
    const QPointF a = _points[i] - origin;
    const QPointF b = (i + 1 < _points.size() ? _points[i + 1] : _points[i]) - origin;
    const QPointF along = b - a;
    const double length = QPointF::dotProduct(along, along);
    const int left = std::max(0, static_cast<int>(std::floor(std::min(a.x(), b.x()) - reach)));
    const int right =
        std::min(columns, static_cast<int>(std::ceil(std::max(a.x(), b.x()) + reach)));
    const int top = std::max(0, static_cast<int>(std::floor(std::min(a.y(), b.y()) - reach)));
    const int bottom = std::min(rows, static_cast<int>(std::ceil(std::max(a.y(), b.y()) + reach)));
    for (int y = top; y < bottom; ++y) {
      float* line = _coverage.data() + static_cast<std::size_t>(y * columns);
      for (int x = left; x < right; ++x) {
        const QPointF centre(x + 0.5, y + 0.5);
        const double t =
            length > 0 ? std::clamp(QPointF::dotProduct(centre - a, along) / length, 0.0, 1.0) : 0;
        const QPointF nearest = centre - (a + along * t);
        const double distance = std::sqrt(nearest.x() * nearest.x() + nearest.y() * nearest.y());
        const auto coverage = static_cast<float>(std::clamp(reach - distance, 0.0, 1.0));
        line[x] = std::max(line[x], coverage);
      }
    }
  }

  if (_layer.width() < columns || _layer.height() < rows) {
    _layer =
        QImage(QSize(columns, rows).expandedTo(_layer.size()), QImage::Format_ARGB32_Premultiplied);
  }
  const auto alpha = static_cast<float>(std::clamp(opacity, 0.0, 1.0) * qAlpha(colour));
  const auto red = static_cast<unsigned>(qRed(colour));
  const auto green = static_cast<unsigned>(qGreen(colour));
  const auto blue = static_cast<unsigned>(qBlue(colour));
  for (int y = 0; y < rows; ++y) {
    auto* pixels = reinterpret_cast<QRgb*>(_layer.scanLine(y));
    const float* coverage = _coverage.data() + static_cast<std::size_t>(y * columns);
    for (int x = 0; x < columns; ++x) {
      const auto a = static_cast<unsigned>(alpha * coverage[x] + 0.5F);
      auto channel = [a](unsigned value) { return (value * a + 127) / 255; };
      pixels[x] = a << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
    }
  }
  painter.save();
  painter.resetTransform();
  painter.drawImage(QRectF(QPointF(bounds.topLeft()) / ratio, QSizeF(bounds.size()) / ratio),
                    _layer, QRectF(0, 0, columns, rows));
  painter.restore();
}
