#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QStaticText>

#include <array>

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
// the painter's origin. Keeps what does not change from frame to frame in pixmaps: the disc,
// and the glow for each whole radius of its breath while the tint holds still.
class ConnectOrbPainter {
 public:
  void paint(QPainter& painter, double side, const ConnectOrbScene& scene);

  // Draws the text centred along the bottom of the square, as the orb's headline sits.
  void paintHeadline(QPainter& painter, double side, const QString& text);

 private:
  static constexpr int kGlowSteps = 7;

  const QPixmap& discLayer(double side, qreal devicePixelRatio);
  void paintGlow(QPainter& painter, double side, const QColor& tint, double radius);

  QPixmap _disc;
  double _discSide = 0;
  std::array<QImage, kGlowSteps> _glow;
  QColor _glowTint;
  QColor _previousTint;
  double _glowSide = 0;
  QStaticText _headline;
  int _headlineSize = 0;
};
