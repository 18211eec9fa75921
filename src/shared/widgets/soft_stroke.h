#pragma once

#include <QImage>
#include <QPointF>
#include <QRgb>

#include <span>
#include <vector>

class QPainter;

// Strokes a thin round-capped polyline at an opacity, each pixel covered by how far its centre
// lies inside the line (a one-pixel ramp around the edge, which is the exact box-filtered
// coverage across a straight line), into a small image blended in one blit. The raster
// engine's own antialiased stroke of a short curve costs several times as much: it outlines
// the stroke, rasterizes the outline cell by cell and, for a translucent colour, hands the
// many short spans to worker threads.
class SoftStroke {
 public:
  // The points and the width are in the painter's coordinates; its transform may translate
  // and scale. Its clip applies.
  void draw(QPainter& painter, std::span<const QPointF> polyline, double width, QRgb colour,
            double opacity);

 private:
  QImage _layer;
  std::vector<float> _distance;
  std::vector<QPointF> _points;
};
