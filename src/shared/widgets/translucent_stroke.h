#pragma once

#include <QImage>

class QPainter;
class QPainterPath;
class QPen;

// Strokes a path at an opacity by drawing it opaque into a scratch image and blending that in
// one blit: the same pixels as a translucent stroke, at a fraction of the cost, because the
// raster engine hands the many short spans of a translucent wide stroke to worker threads.
class TranslucentStroke {
 public:
  // `pen` is opaque; the painter's transform and clip apply as to a direct stroke.
  void draw(QPainter& painter, const QPainterPath& path, const QPen& pen, double opacity);

 private:
  QImage _layer;
};
