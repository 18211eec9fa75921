#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QStaticText>

#include <array>

#include "features/vpn/presentation/widgets/kept_drawing.h"
#include "features/vpn/presentation/widgets/orb_water_layer.h"
#include "shared/widgets/soft_stroke.h"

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
// the painter's origin. A steady frame on whole device pixels is made of a few blits: what lies
// under the water (glow, halo and disc, for each whole unit of the glow's breath while the tint
// holds) is kept in images, and the water with everything on it is rendered into one image.
// Pressed, tinting or transformed frames are painted shape by shape.
class ConnectOrbPainter {
 public:
  void paint(QPainter& painter, double side, const ConnectOrbScene& scene);

  // What a frame of `after` must repaint over `before`, the last frame painted, in logical
  // pixels of the square: the disc and the busy arc's old and new place when nothing else moved
  // (the kept images under them are the same), else an empty region, meaning the whole square.
  QRegion changedArea(double side, const ConnectOrbScene& before,
                      const ConnectOrbScene& after) const;

  // Draws the text centred along the bottom of the square, as the orb's headline sits, unless
  // it lies outside the exposed part of the square.
  void paintHeadline(QPainter& painter, double side, const QString& text, const QRectF& exposed);

  // The headline is drawn this many times as large and scaled down by as much, since fonts are
  // matched at whole pixel sizes.
  static constexpr double kHeadlineScale = 10;
  // The headline's font for a square of `side`, kHeadlineScale times its pixel size of
  // clamp(0.055 × side, 12, 16), whose fraction is kept (13.2 at 240).
  static QFont headlineFont(double side);

 private:
  static constexpr int kBreathSteps = 7;

  void paintShapes(QPainter& painter, double side, const ConnectOrbScene& scene);
  void paintLayered(QPainter& painter, double side, const ConnectOrbScene& scene, int breath);
  const QImage& underLayer(double side, qreal ratio, const ConnectOrbScene& scene, int breath);
  const QImage& discLayer(double side, qreal ratio, const ConnectOrbScene& scene);

  // Images keyed by the tint, the side, the pixel ratio and whether rings go between them.
  std::array<QImage, kBreathSteps> _under;
  QImage _disc;
  QColor _layersTint;
  double _layersSide = 0;
  qreal _layersRatio = 0;
  bool _layersConnected = false;
  QColor _previousTint;
  bool _lastPaintLayered = false;
  OrbWaterLayer _water;
  // The boat while the water is calm, and its reflection at each eighth of a pixel it rides to.
  KeptDrawing _boat{2, KeptDrawing::Keep::onceStill};
  KeptDrawing _reflection{KeptDrawing::kPhases, KeptDrawing::Keep::always};
  SoftStroke _busyArc;
  QStaticText _headline;
  QFont _headlineFont;
  double _headlineSide = 0;
};
