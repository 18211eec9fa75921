#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <span>
#include <vector>

class QPainter;

// Strokes a thin round-capped polyline at an opacity, each pixel covered by how far its centre
// lies inside the line (a one-pixel ramp around the edge, which is the exact box-filtered
// coverage across a straight line). The raster engine's own antialiased stroke of a short curve
// costs several times as much: it outlines the stroke, rasterizes the outline cell by cell and,
// for a translucent colour, hands the many short spans to worker threads.
class SoftStroke {
 public:
  // The points are in the painter's logical coordinates, which must have no world transform;
  // `bounds` must hold the line and its fringe (half the width and one pixel around it).
  void draw(QPainter& painter, std::span<const QPointF> polyline, double width, QRgb colour,
            double opacity, const QRect& bounds);

 private:
  QImage _layer;
  std::vector<float> _coverage;
};
