#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

// A small drawing that mostly just moves (the boat and its reflection), kept as images: drawn
// once for each eighth of a device pixel of its place and each key (whatever else shapes it),
// then copied. Up to `capacity` images are kept, the oldest dropped first; all of them when the
// painter's scale changes.
class KeptDrawing {
 public:
  static constexpr int kPhases = 8;

  explicit KeptDrawing(std::size_t capacity) : _capacity(capacity) {}

  // Draws what `paint` draws about the origin (in the painter's units, within `bounds` about
  // it), moved to `origin`. The painter's transform must scale both axes alike and not rotate.
  void draw(QPainter& painter, QPointF origin, std::int64_t key, const QRectF& bounds,
            const std::function<void(QPainter&)>& paint);

  // How many images are kept (for tests).
  std::size_t size() const { return _images.size(); }

 private:
  struct Kept {
    std::int64_t key = 0;
    int phaseX = 0;
    int phaseY = 0;
    QImage image;
    // Where the origin lies in the image, less its phase (device pixels).
    QPoint anchor;
  };

  const Kept& kept(std::int64_t key, int phaseX, int phaseY, const QRectF& bounds,
                   const std::function<void(QPainter&)>& paint);

  std::size_t _capacity;
  std::vector<Kept> _images;
  double _scale = 0;
  qreal _ratio = 0;
};
