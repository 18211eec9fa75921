#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;
struct BoatWaterSnapshot;

// Everything one frame of the orb's scene depends on.
struct ConnectOrbScene {
  QColor tint;
  double time = 0;
  double level = 0;
  double press = 0;
  bool busy = false;
  bool connected = false;
  const BoatWaterSnapshot* water = nullptr;
};

// Paints the orb's scene (glow, rings, disc, water, boat) into a square of the given side at
// the painter's origin. Keeps the layers that never move in pixmaps between frames.
class ConnectOrbPainter {
 public:
  void paint(QPainter& painter, double side, const ConnectOrbScene& scene);

 private:
  const QPixmap& discLayer(double side, qreal devicePixelRatio);

  QPixmap _disc;
  double _discSide = 0;
};
