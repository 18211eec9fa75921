#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <span>
#include <vector>

class QPainter;
class QPen;

// The landscape's ripple lines kept as images. A ripple only slides sideways, so it is stroked
// once for each curve count and quarter of a device pixel where it starts, in its colour at full
// opacity, and a frame copies that image at the colour's opacity instead of stroking the curves
// again. The images belong to one canvas size and pixel ratio and are dropped when either changes.
class RippleImages {
 public:
  static constexpr int kPhases = 4;

  // Draws ripple `index`, the chain of quadratic curves `points` (a start point, then control and
  // end point of each curve, in logical pixels), as `pen` would stroke it. The painter must be
  // untransformed; its clip applies.
  void draw(QPainter& painter, QSize canvas, int index, std::span<const QPointF> points,
            const QPen& pen);

  // How many images are kept (for tests).
  std::size_t size() const { return _entries.size(); }

 private:
  struct Entry {
    int index = 0;
    std::size_t count = 0;
    int phase = 0;
    QImage image;
    // The image's top-left corner in device pixels from the whole pixel the line starts in.
    QPoint offset;
  };

  const Entry& entry(int index, std::span<const QPointF> points, int phase, const QPen& pen);

  std::vector<Entry> _entries;
  QSize _canvas;
  qreal _ratio = 0;
};
