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

  // When an image is made: for every drawing asked for, or only once a frame asks for the same
  // drawing in the same place as the frame before (while it changes every frame, it is drawn
  // directly and no image is made that would serve one frame).
  enum class Keep { always, onceStill };

  KeptDrawing(std::size_t capacity, Keep when) : _capacity(capacity), _when(when) {}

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

  bool has(std::int64_t key, int phaseX, int phaseY) const;
  const Kept& kept(std::int64_t key, int phaseX, int phaseY, const QRectF& bounds,
                   const std::function<void(QPainter&)>& paint);

  std::size_t _capacity;
  Keep _when;
  // What the last frame asked for.
  std::int64_t _lastKey = 0;
  int _lastPhaseX = -1;
  int _lastPhaseY = -1;
  double _lastWholeX = 0;
  double _lastWholeY = 0;
  std::vector<Kept> _images;
  double _scale = 0;
  qreal _ratio = 0;
};
