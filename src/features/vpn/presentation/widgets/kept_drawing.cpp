#include "features/vpn/presentation/widgets/kept_drawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Half the widest pen and the antialiasing fringe, in device pixels.
constexpr int kMargin = 2;

// The whole device pixel of a coordinate and the eighth of a pixel within it.
int split(double value, double& whole) {
  whole = std::floor(value);
  const int phase = static_cast<int>(std::lround((value - whole) * KeptDrawing::kPhases));
  if (phase < KeptDrawing::kPhases) return phase;
  whole += 1;
  return 0;
}

}  // namespace

void KeptDrawing::draw(QPainter& painter, QPointF origin, std::int64_t key, const QRectF& bounds,
                       const std::function<void(QPainter&)>& paint) {
  const QTransform transform = painter.deviceTransform();
  const qreal ratio = painter.device()->devicePixelRatioF();
  if (transform.m11() != _scale || ratio != _ratio) {
    _images.clear();
    _scale = transform.m11();
    _ratio = ratio;
  }
  const QPointF place = transform.map(origin);
  double wholeX = 0;
  double wholeY = 0;
  const int phaseX = split(place.x(), wholeX);
  const int phaseY = split(place.y(), wholeY);
  const bool repeated = key == _lastKey && phaseX == _lastPhaseX && phaseY == _lastPhaseY &&
                        wholeX == _lastWholeX && wholeY == _lastWholeY;
  _lastKey = key;
  _lastPhaseX = phaseX;
  _lastPhaseY = phaseY;
  _lastWholeX = wholeX;
  _lastWholeY = wholeY;
  if (_when == Keep::onceStill && !repeated && !has(key, phaseX, phaseY)) {
    // Still moving: an image made now would likely serve this frame only.
    painter.save();
    painter.translate(origin);
    paint(painter);
    painter.restore();
    return;
  }
  const Kept& image = kept(key, phaseX, phaseY, bounds, paint);
  painter.save();
  painter.resetTransform();
  // The device's pixel ratio is part of its transform: place in its logical pixels.
  painter.drawImage(
      QPointF((wholeX - image.anchor.x()) / ratio, (wholeY - image.anchor.y()) / ratio),
      image.image);
  painter.restore();
}

bool KeptDrawing::has(std::int64_t key, int phaseX, int phaseY) const {
  return std::any_of(_images.begin(), _images.end(), [&](const Kept& image) {
    return image.key == key && image.phaseX == phaseX && image.phaseY == phaseY;
  });
}

const KeptDrawing::Kept& KeptDrawing::kept(std::int64_t key, int phaseX, int phaseY,
                                           const QRectF& bounds,
                                           const std::function<void(QPainter&)>& paint) {
  const auto found = std::find_if(_images.begin(), _images.end(), [&](const Kept& image) {
    return image.key == key && image.phaseX == phaseX && image.phaseY == phaseY;
  });
  if (found != _images.end()) return *found;
  if (_images.size() >= _capacity) _images.erase(_images.begin());

  Kept& image = _images.emplace_back();
  image.key = key;
  image.phaseX = phaseX;
  image.phaseY = phaseY;
  const QRect pixels = QRectF(bounds.topLeft() * _scale, bounds.size() * _scale).toAlignedRect();
  image.anchor = QPoint(kMargin - pixels.left(), kMargin - pixels.top());
  // One more pixel each way for the phase.
  image.image = QImage(pixels.width() + 2 * kMargin + 1, pixels.height() + 2 * kMargin + 1,
                       QImage::Format_ARGB32_Premultiplied);
  image.image.fill(Qt::transparent);
  {
    QPainter imagePainter(&image.image);
    imagePainter.setRenderHint(QPainter::Antialiasing);
    imagePainter.translate(image.anchor.x() + static_cast<double>(phaseX) / kPhases,
                           image.anchor.y() + static_cast<double>(phaseY) / kPhases);
    imagePainter.scale(_scale, _scale);
    paint(imagePainter);
  }
  // Drawn in device pixels: copied one to one.
  image.image.setDevicePixelRatio(_ratio);
  return image;
}
