#include "features/vpn/presentation/widgets/connect_orb_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "features/vpn/presentation/widgets/boat_water_model.h"
#include "features/vpn/presentation/widgets/connect_orb_geometry.h"
#include "features/vpn/presentation/widgets/kept_drawing.h"
#include "shared/theme/app_theme.h"

namespace {

using namespace orb_geometry;

constexpr double kPi = std::numbers::pi;

QColor withOpacity(QColor colour, double opacity) {
  colour.setAlphaF(std::clamp(colour.alphaF() * opacity, 0.0, 1.0));
  return colour;
}

QColor argb(QRgb value, double opacity = 1) {
  return withOpacity(QColor::fromRgba(value), opacity);
}

// A pen of a width in design units. Lines that come out at most about one device pixel wide
// (1.25 units at the orb's 240 px is 1.07 px) are drawn as one-pixel hairlines by Qt's
// cosmetic stroker: the same line to the eye at a fifth of the cost of stroking the path.
QPen pen(const QPainter& painter, const QColor& colour, double width,
         Qt::PenCapStyle cap = Qt::SquareCap) {
  const double scale = std::hypot(painter.transform().m11(), painter.transform().m12());
  if (width * scale <= 1.1) {
    QPen hairline(colour, std::min(1.0, width * scale));
    hairline.setCosmetic(true);
    hairline.setCapStyle(cap);
    return hairline;
  }
  QPen result(colour, width);
  result.setCapStyle(cap);
  return result;
}

void fillGlow(QPainter& painter, const QColor& tint, double radius) {
  QRadialGradient glow(kCentre, radius);
  glow.setColorAt(0, withOpacity(tint, 0.18));
  glow.setColorAt(1, withOpacity(tint, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(circleBox(kCentre, radius));
}

// Angles in radians measured clockwise on screen, as the scene is described; Qt counts
// counter-clockwise in degrees.
QPainterPath arc(const QRectF& box, double start, double sweep) {
  QPainterPath path;
  path.arcMoveTo(box, -start * 180 / kPi);
  path.arcTo(box, -start * 180 / kPi, -sweep * 180 / kPi);
  return path;
}

using SurfacePoints = std::array<QPointF, BoatWaterSnapshot::kSampleCount>;

SurfacePoints surfacePoints(const BoatWaterSnapshot& water, double base, double factor,
                            bool shimmer, double time) {
  SurfacePoints points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double index = static_cast<double>(i);
    double y = base + water.surface[i] * factor;
    if (shimmer) y += 0.7 * std::sin(0.14 * index + 0.9 * time);
    points[i] = QPointF(kWaterLeft + kWaterWidth * index / 64, y);
  }
  return points;
}

QPainterPath surfaceLine(const BoatWaterSnapshot& water, double base, double factor, bool shimmer,
                         double time) {
  const SurfacePoints points = surfacePoints(water, base, factor, shimmer, time);
  QPainterPath path(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  return path;
}

// A surface line stroked as a polyline: no path to build every frame.
void strokeSurface(QPainter& painter, const SurfacePoints& points) {
  painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

QPainterPath waterBody(QPainterPath line) {
  line.lineTo(kWaterLeft + kWaterWidth, kWaterBottom);
  line.lineTo(kWaterLeft, kWaterBottom);
  line.closeSubpath();
  return line;
}

// The boat in its own frame, and its reflection, turned down and flattened to a third.
constexpr QRectF kBoatBounds(-27, -61, 54, 60);
constexpr QRectF kReflectionBounds(-27, 0.33, 54, 60 * 0.33);

void paintBoat(QPainter& painter, double opacity) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(argb(0xFF355646, opacity));
  const QPointF hull[] = {{-27, -13}, {27, -13}, {14, -1}, {-13, -1}};
  painter.drawPolygon(hull, 4);
  painter.setBrush(argb(0xFF466B54, opacity));
  const QPointF mainSail[] = {{2, -58}, {2, -17}, {-23, -17}};
  painter.drawPolygon(mainSail, 3);
  painter.setBrush(argb(0xFF8BA98C, opacity));
  const QPointF jib[] = {{7, -49}, {24, -17}, {7, -17}};
  painter.drawPolygon(jib, 3);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, argb(0xFF365B46, opacity), 1.2));
  painter.drawLine(QPointF(2, -61), QPointF(2, -13));
  painter.setPen(pen(painter, argb(0xFFA3B99A, opacity), 1));
  painter.drawLine(QPointF(-22, -10), QPointF(22, -10));
}

void paintDisc(QPainter& painter) {
  const QRectF box = circleBox(kCentre, kDiscRadius);
  QRadialGradient gradient(kCentre + QPointF(-0.3, -0.44) * kDiscRadius, 0.85 * box.width());
  gradient.setColorAt(0, argb(0xFFFFFEF6));
  gradient.setColorAt(0.65, argb(0xFFF3F1E5));
  gradient.setColorAt(1, argb(0xFFDCE4D2));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(box);
}

// The two water bodies, for the painting shape by shape (clipped to the disc by the caller).
void paintWaterBodies(QPainter& painter, const ConnectOrbScene& scene) {
  const BoatWaterSnapshot& water = *scene.water;
  const double t = scene.time;
  const double line = waterLine(scene.level);

  painter.setPen(Qt::NoPen);
  painter.setBrush(argb(0xFFA5C5B1, 0.34));
  painter.drawPath(waterBody(surfaceLine(water, line - 4, 0.5, /*shimmer=*/true, t)));

  QLinearGradient frontFill(QPointF(kWaterLeft, line),
                            QPointF(kWaterLeft + kWaterWidth, kWaterBottom));
  frontFill.setColorAt(0, argb(0xFFA4C7B5, 0.74));
  frontFill.setColorAt(1, argb(0xFF4F897B, 0.78));
  painter.setBrush(frontFill);
  painter.drawPath(waterBody(surfaceLine(water, line, 1, /*shimmer=*/false, t)));
}

// Kept images of the boat and of its reflection, or none.
struct BoatImages {
  KeptDrawing* boat = nullptr;
  KeptDrawing* reflection = nullptr;
};

// Draws what `paint` draws about `origin`, from a kept image when there is one.
void drawAt(QPainter& painter, KeptDrawing* kept, QPointF origin, std::int64_t key,
            const QRectF& bounds, const std::function<void(QPainter&)>& paint) {
  if (kept != nullptr) {
    kept->draw(painter, origin, key, bounds, paint);
    return;
  }
  painter.save();
  painter.translate(origin);
  paint(painter);
  painter.restore();
}

// What lies on the water bodies: the surface line, the boat and its reflection, foam and wake.
void paintOnWater(QPainter& painter, const ConnectOrbScene& scene, BoatImages kept) {
  const BoatWaterSnapshot& water = *scene.water;
  const double t = scene.time;
  const double line = waterLine(scene.level);

  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, argb(0xFFF3F8E9, 0.88), 1.25));
  strokeSurface(painter, surfacePoints(water, line, 1, /*shimmer=*/false, t));

  drawAt(painter, kept.reflection, QPointF(kCentre.x(), line + water.boatOffset + 4), /*key=*/0,
         kReflectionBounds, [](QPainter& p) {
           p.scale(1, -0.33);
           paintBoat(p, 0.17);
         });

  // Calm water leaves the boat where it was: a tilt kept to a twentieth of a degree (the mast's
  // top moves 0.05 px per step) and the scale to 1/4096 let such frames copy its image.
  const auto tiltSteps = static_cast<std::int64_t>(std::lround(water.boatTilt * 20));
  const auto scaleSteps =
      static_cast<std::int64_t>(std::lround((0.61 + 0.39 * scene.level) * 4096));
  const double tilt = static_cast<double>(tiltSteps) / 20;
  const double boatScale = static_cast<double>(scaleSteps) / 4096;
  const QRectF boatBounds =
      QTransform().rotate(tilt).scale(boatScale, boatScale).mapRect(kBoatBounds);
  drawAt(painter, kept.boat, QPointF(kCentre.x(), line + water.boatOffset + 0.8),
         tiltSteps * (1 << 16) + scaleSteps, boatBounds, [tilt, boatScale](QPainter& p) {
           p.rotate(tilt);
           p.scale(boatScale, boatScale);
           paintBoat(p, 1);
         });

  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, argb(0xFFD4EBD8, 0.62), 1));
  strokeSurface(painter, surfacePoints(water, line + 2, 0.72, /*shimmer=*/false, t));

  for (int i = 0; i < 4; ++i) {
    const QPointF start(123 + 4 * i + 2 * std::sin(0.8 * t + i), line + 8 + 7 * i);
    QPainterPath wake(start);
    wake.quadTo(start + QPointF(18 - 3 * i, std::sin(t + i)), start + QPointF(34 - 7 * i, 0));
    painter.setPen(pen(painter, argb(0xFFF4F8E5, 0.42 - 0.07 * i), 1, Qt::RoundCap));
    painter.drawPath(wake);
  }
}

// The breath of the glow and the halo: 0..1 over 7.2 seconds.
double pulseAt(double time) {
  return (std::sin(kPi * time / 3.6) + 1) / 2;
}

void paintRings(QPainter& painter, const ConnectOrbScene& scene) {
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    const double phase = std::fmod(i / 3.0 + scene.time / 3.2, 1.0);
    painter.setPen(pen(painter, withOpacity(scene.tint, (1 - phase) * 0.28), 1));
    painter.drawEllipse(circleBox(kCentre, 80 + 54 * phase));
  }
}

void paintHalo(QPainter& painter, const QColor& tint, double pulse) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, withOpacity(tint, 0.2 + 0.12 * pulse), 0.8));
  painter.drawEllipse(circleBox(kCentre, 98));
}

void paintDiscOutline(QPainter& painter, const QColor& tint) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, withOpacity(tint, 0.15), 1));
  painter.drawEllipse(circleBox(kCentre, kDiscRadius));
}

QPainterPath busyArc(const ConnectOrbScene& scene) {
  return arc(circleBox(kCentre, 98), 1.25 * kPi * scene.time, 0.62);
}

// The same arc as points, 16 chords within 0.02 units of it.
std::vector<QPointF> busyArcLine(const ConnectOrbScene& scene) {
  constexpr int kChords = 16;
  const double start = 1.25 * kPi * scene.time;
  std::vector<QPointF> points;
  points.reserve(kChords + 1);
  for (int i = 0; i <= kChords; ++i) {
    const double angle = start + 0.62 * i / kChords;
    points.push_back(kCentre + QPointF(std::cos(angle), std::sin(angle)) * 98);
  }
  return points;
}

// What the arc's chords cover, as a kept-image frame draws them.
QRectF busyArcBounds(const ConnectOrbScene& scene) {
  const std::vector<QPointF> points = busyArcLine(scene);
  QPointF low = points.front();
  QPointF high = low;
  for (const QPointF point : points) {
    low = QPointF(std::min(low.x(), point.x()), std::min(low.y(), point.y()));
    high = QPointF(std::max(high.x(), point.x()), std::max(high.y(), point.y()));
  }
  return {low, high};
}

QPen busyArcPen(const QPainter& painter, const QColor& colour) {
  return pen(painter, colour, 1.7, Qt::RoundCap);
}

void paintHighlight(QPainter& painter) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, QColor::fromRgbF(1, 1, 1, 0.55), 1.4));
  painter.drawPath(
      arc(circleBox(kCentre, kDiscRadius).adjusted(2, 2, -2, -2), -0.94 * kPi, 0.4 * kPi));
}

// A transparent image of the orb's square in device pixels, painted in design units.
QImage squareImage(double side, qreal ratio, const std::function<void(QPainter&)>& draw) {
  const int pixels = static_cast<int>(std::ceil(side * ratio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / kDesignSide * ratio, side / kDesignSide * ratio);
    draw(painter);
  }
  image.setDevicePixelRatio(ratio);
  return image;
}

bool isWhole(double value) {
  return value == std::round(value);
}

}  // namespace

void ConnectOrbPainter::paintHeadline(QPainter& painter, double side, const QString& text,
                                      const QRectF& exposed) {
  const QTransform scaledDown = QTransform::fromScale(1 / kHeadlineScale, 1 / kHeadlineScale);
  if (_headline.text() != text || _headlineSide != side) {
    _headlineFont = headlineFont(side);
    _headline.setText(text);
    _headline.setTextFormat(Qt::PlainText);
    _headline.prepare(scaledDown, _headlineFont);
    _headlineSide = side;
  }
  const QSizeF size = _headline.size() / kHeadlineScale;
  // 8 in from each side and 4 from the bottom, centred.
  const QPointF topLeft(8 + (side - 16 - size.width()) / 2, side - 4 - size.height());
  // Most frames repaint only the water, well above the text.
  if (!exposed.intersects(QRectF(topLeft, size))) return;
  painter.save();
  painter.translate(topLeft);
  painter.setTransform(scaledDown, /*combine=*/true);
  painter.setFont(_headlineFont);
  painter.setPen(QColor::fromRgba(0xFF33463F));
  painter.drawStaticText(QPointF(0, 0), _headline);
  painter.restore();
}

QFont ConnectOrbPainter::headlineFont(double side) {
  const double pixelSize = std::clamp(0.055 * side, 12.0, 16.0);
  return theme::textFont(static_cast<int>(std::lround(pixelSize * kHeadlineScale)), QFont::Medium,
                         3 * kHeadlineScale);
}

QRegion ConnectOrbPainter::changedArea(double side, const ConnectOrbScene& before,
                                       const ConnectOrbScene& after) const {
  // Rings span the whole glow, and a press or a tint change repaints everything anyway. A frame
  // painted shape by shape differs a little from the kept images around the disc.
  const bool onlyWaterMoved =
      _lastPaintLayered && !before.connected && !after.connected && before.busy == after.busy &&
      before.press == 0 && after.press == 0 && before.tint == after.tint &&
      std::lround(6 * pulseAt(before.time)) == std::lround(6 * pulseAt(after.time));
  if (!onlyWaterMoved) return {};
  const double scale = side / kDesignSide;
  auto area = [scale](const QRectF& design, double margin) {
    const QRectF rect(design.topLeft() * scale, design.size() * scale);
    return rect.adjusted(-margin, -margin, margin, margin).toAlignedRect();
  };
  // One rect: under a clip of several the raster engine leaves its fast blits.
  QRect changed = area(circleBox(kCentre, kDiscRadius), 1);
  if (after.busy) {
    // Half the arc's pen and the antialiasing fringe around it.
    const double margin = 1.7 * scale / 2 + 2;
    changed |= area(busyArcBounds(before), margin);
    changed |= area(busyArcBounds(after), margin);
  }
  return changed;
}

void ConnectOrbPainter::paint(QPainter& painter, double side, const ConnectOrbScene& scene) {
  // While the tint moves (0.6 s after a state change) kept images would be rebuilt every frame.
  const bool steadyTint = scene.tint == _previousTint;
  _previousTint = scene.tint;
  const QTransform device = painter.deviceTransform();
  const bool onWholePixels = painter.transform().type() <= QTransform::TxTranslate &&
                             device.type() <= QTransform::TxScale && isWhole(device.dx()) &&
                             isWhole(device.dy());
  if (scene.press == 0 && steadyTint && onWholePixels && scene.water != nullptr) {
    // The breath moves the glow by 6 units: whole units are less than a pixel apart, and the
    // halo's opacity takes the same steps (at most 0.01 from its exact value).
    const int breath = static_cast<int>(std::lround(6 * pulseAt(scene.time)));
    paintLayered(painter, side, scene, breath);
    _lastPaintLayered = true;
  } else {
    paintShapes(painter, side, scene);
    _lastPaintLayered = false;
  }
}

void ConnectOrbPainter::paintShapes(QPainter& painter, double side, const ConnectOrbScene& scene) {
  const double pulse = pulseAt(scene.time);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(side / kDesignSide, side / kDesignSide);
  const double shrink = 1 - 0.05 * scene.press;
  painter.translate(kCentre);
  painter.scale(shrink, shrink);
  painter.translate(-kCentre);

  fillGlow(painter, scene.tint, 122 + 6 * pulse);
  if (scene.connected) paintRings(painter, scene);
  paintHalo(painter, scene.tint, pulse);
  paintDisc(painter);
  paintDiscOutline(painter, scene.tint);
  if (scene.busy) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(busyArcPen(painter, withOpacity(scene.tint, 0.75)));
    painter.drawPath(busyArc(scene));
  }
  if (scene.water != nullptr) {
    painter.save();
    QPainterPath clip;
    clip.addEllipse(circleBox(kCentre, kDiscRadius));
    painter.setClipPath(clip);
    paintWaterBodies(painter, scene);
    paintOnWater(painter, scene, BoatImages{});
    painter.restore();
  }
  paintHighlight(painter);
  painter.restore();
}

// The same scene from kept images. The highlight is kept with the disc although it is drawn
// last: nothing that moves ever reaches it (the water stays below y = 140, the boat below
// y = 80 and right of x = 110, while the arc runs from (60, 115) up to (130, 50)). Rings and halo
// share the tint, so their order does not change a pixel; the disc still covers the rings inside
// it.
void ConnectOrbPainter::paintLayered(QPainter& painter, double side, const ConnectOrbScene& scene,
                                     int breath) {
  const qreal ratio = painter.device()->devicePixelRatioF();
  const double scale = side / kDesignSide;
  painter.drawImage(QPointF(0, 0), underLayer(side, ratio, scene, breath));
  if (scene.connected || scene.busy) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    if (scene.connected) paintRings(painter, scene);
    painter.restore();
    if (scene.connected) painter.drawImage(QPointF(0, 0), discLayer(side, ratio, scene));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    if (scene.busy) _busyArc.draw(painter, busyArcLine(scene), 1.7, scene.tint.rgba(), 0.75);
    painter.restore();
  }
  const QImage& water =
      _water.render({scene.water, scene.level, scene.time}, scale * ratio,
                    [this, &scene](QPainter& waterPainter) {
                      paintOnWater(waterPainter, scene, BoatImages{&_boat, &_reflection});
                    });
  painter.drawImage(QRectF(QPointF(_water.origin()) / ratio, QSizeF(water.size()) / ratio), water,
                    QRectF(water.rect()));
}

const QImage& ConnectOrbPainter::underLayer(double side, qreal ratio, const ConnectOrbScene& scene,
                                            int breath) {
  if (scene.tint != _layersTint || side != _layersSide || ratio != _layersRatio ||
      scene.connected != _layersConnected) {
    _under.fill(QImage());
    _disc = QImage();
    _layersTint = scene.tint;
    _layersSide = side;
    _layersRatio = ratio;
    _layersConnected = scene.connected;
  }
  QImage& image = _under[static_cast<std::size_t>(std::clamp(breath, 0, kBreathSteps - 1))];
  if (image.isNull()) {
    const double pulse = breath / 6.0;
    image = squareImage(side, ratio, [&](QPainter& painter) {
      fillGlow(painter, scene.tint, 122 + breath);
      paintHalo(painter, scene.tint, pulse);
      // With rings the disc comes after them, from its own image.
      if (!scene.connected) {
        paintDisc(painter);
        paintDiscOutline(painter, scene.tint);
        paintHighlight(painter);
      }
    });
  }
  return image;
}

const QImage& ConnectOrbPainter::discLayer(double side, qreal ratio, const ConnectOrbScene& scene) {
  if (_disc.isNull()) {
    _disc = squareImage(side, ratio, [&](QPainter& painter) {
      paintDisc(painter);
      paintDiscOutline(painter, scene.tint);
      paintHighlight(painter);
    });
  }
  return _disc;
}
