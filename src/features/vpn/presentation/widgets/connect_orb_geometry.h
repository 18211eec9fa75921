#pragma once

#include <QPointF>
#include <QRectF>

// The orb's scene in its 280 × 280 design units.
namespace orb_geometry {

constexpr double kDesignSide = 280;
constexpr QPointF kCentre(140, 130);
constexpr double kDiscRadius = 83;
constexpr double kWaterLeft = 57;
constexpr double kWaterWidth = 166;
constexpr double kWaterBottom = 224;

// The water line for a level: 186 when low, 152 when high.
constexpr double waterLine(double level) {
  return 186 - 34 * level;
}

constexpr QRectF circleBox(QPointF centre, double radius) {
  return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

}  // namespace orb_geometry
