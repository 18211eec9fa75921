#include "features/vpn/presentation/widgets/connect_orb_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

#include "features/vpn/presentation/widgets/boat_water_model.h"
#include "shared/theme/app_theme.h"

namespace {

constexpr double kDesignSide = 280;
constexpr QPointF kCentre(140, 130);
constexpr double kDiscRadius = 83;
constexpr double kWaterLeft = 57;
constexpr double kWaterWidth = 166;
constexpr double kWaterBottom = 224;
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

QRectF circleBox(QPointF centre, double radius) {
  return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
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

QPainterPath surfaceLine(const BoatWaterSnapshot& water, double base, double factor, bool shimmer,
                         double time) {
  QPainterPath path;
  for (std::size_t i = 0; i < BoatWaterSnapshot::kSampleCount; ++i) {
    const double index = static_cast<double>(i);
    double y = base + water.surface[i] * factor;
    if (shimmer) y += 0.7 * std::sin(0.14 * index + 0.9 * time);
    const QPointF point(kWaterLeft + kWaterWidth * index / 64, y);
    if (i == 0) {
      path.moveTo(point);
    } else {
      path.lineTo(point);
    }
  }
  return path;
}

QPainterPath waterBody(QPainterPath line) {
  line.lineTo(kWaterLeft + kWaterWidth, kWaterBottom);
  line.lineTo(kWaterLeft, kWaterBottom);
  line.closeSubpath();
  return line;
}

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

void paintWater(QPainter& painter, const ConnectOrbScene& scene) {
  const BoatWaterSnapshot& water = *scene.water;
  const double t = scene.time;
  const double line = 186 - 34 * scene.level;

  painter.setPen(Qt::NoPen);
  painter.setBrush(argb(0xFFA5C5B1, 0.34));
  painter.drawPath(waterBody(surfaceLine(water, line - 4, 0.5, /*shimmer=*/true, t)));

  const QPainterPath front = surfaceLine(water, line, 1, /*shimmer=*/false, t);
  QLinearGradient frontFill(QPointF(kWaterLeft, line),
                            QPointF(kWaterLeft + kWaterWidth, kWaterBottom));
  frontFill.setColorAt(0, argb(0xFFA4C7B5, 0.74));
  frontFill.setColorAt(1, argb(0xFF4F897B, 0.78));
  painter.setBrush(frontFill);
  painter.drawPath(waterBody(front));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, argb(0xFFF3F8E9, 0.88), 1.25));
  painter.drawPath(front);

  painter.save();
  painter.translate(kCentre.x(), line + water.boatOffset + 4);
  painter.scale(1, -0.33);
  paintBoat(painter, 0.17);
  painter.restore();

  painter.save();
  painter.translate(kCentre.x(), line + water.boatOffset + 0.8);
  painter.rotate(water.boatTilt);
  const double boatScale = 0.61 + 0.39 * scene.level;
  painter.scale(boatScale, boatScale);
  paintBoat(painter, 1);
  painter.restore();

  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, argb(0xFFD4EBD8, 0.62), 1));
  painter.drawPath(surfaceLine(water, line + 2, 0.72, /*shimmer=*/false, t));

  for (int i = 0; i < 4; ++i) {
    const QPointF start(123 + 4 * i + 2 * std::sin(0.8 * t + i), line + 8 + 7 * i);
    QPainterPath wake(start);
    wake.quadTo(start + QPointF(18 - 3 * i, std::sin(t + i)), start + QPointF(34 - 7 * i, 0));
    painter.setPen(pen(painter, argb(0xFFF4F8E5, 0.42 - 0.07 * i), 1, Qt::RoundCap));
    painter.drawPath(wake);
  }
}

}  // namespace

void ConnectOrbPainter::paintGlow(QPainter& painter, double side, const QColor& tint,
                                  double radius) {
  // While the tint moves (0.6 s after a state change) a cache would be rebuilt every frame.
  const bool steady = tint == _previousTint;
  _previousTint = tint;
  const qreal ratio = painter.device()->devicePixelRatioF();
  if (!steady) {
    fillGlow(painter, tint, radius);
    return;
  }
  if (tint != _glowTint || side != _glowSide ||
      (!_glow[0].isNull() && _glow[0].devicePixelRatio() != ratio)) {
    _glow.fill(QImage());
    _glowTint = tint;
    _glowSide = side;
  }
  // The breath moves the radius by 6 units; whole units are less than a pixel apart.
  const int step = std::clamp(static_cast<int>(std::lround(radius - 122)), 0, kGlowSteps - 1);
  const double stepRadius = 122 + step;
  const QRectF box = circleBox(kCentre, stepRadius);
  QImage& image = _glow[static_cast<std::size_t>(step)];
  if (image.isNull()) {
    const double scale = side / kDesignSide * ratio;
    const int pixels = static_cast<int>(std::ceil(box.width() * scale));
    image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter glowPainter(&image);
    glowPainter.setRenderHint(QPainter::Antialiasing);
    glowPainter.scale(scale, scale);
    glowPainter.translate(-box.topLeft());
    fillGlow(glowPainter, tint, stepRadius);
    image.setDevicePixelRatio(ratio);
  }
  painter.drawImage(
      QRectF(box.topLeft(), QSizeF(image.width(), image.height()) / (side / kDesignSide * ratio)),
      image);
}

void ConnectOrbPainter::paintHeadline(QPainter& painter, double side, const QString& text) {
  const int fontSize = static_cast<int>(std::lround(std::clamp(0.055 * side, 12.0, 16.0)));
  if (_headline.text() != text || _headlineSize != fontSize) {
    _headline.setText(text);
    _headline.setTextFormat(Qt::PlainText);
    _headline.prepare(QTransform(), theme::textFont(fontSize, QFont::Medium, 3));
    _headlineSize = fontSize;
  }
  painter.save();
  painter.setFont(theme::textFont(fontSize, QFont::Medium, 3));
  painter.setPen(QColor::fromRgba(0xFF33463F));
  const QSizeF size = _headline.size();
  // 8 in from each side and 4 from the bottom, centred.
  painter.drawStaticText(QPointF(8 + (side - 16 - size.width()) / 2, side - 4 - size.height()),
                         _headline);
  painter.restore();
}

const QPixmap& ConnectOrbPainter::discLayer(double side, qreal devicePixelRatio) {
  if (_disc.isNull() || _discSide != side || _disc.devicePixelRatio() != devicePixelRatio) {
    const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
    _disc = QPixmap(pixels, pixels);
    _disc.setDevicePixelRatio(devicePixelRatio);
    _disc.fill(Qt::transparent);
    QPainter painter(&_disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / kDesignSide, side / kDesignSide);
    paintDisc(painter);
    _discSide = side;
  }
  return _disc;
}

void ConnectOrbPainter::paint(QPainter& painter, double side, const ConnectOrbScene& scene) {
  const double t = scene.time;
  const double pulse = (std::sin(kPi * t / 3.6) + 1) / 2;
  const QPixmap& disc = discLayer(side, painter.device()->devicePixelRatioF());

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scene.press > 0);
  painter.scale(side / kDesignSide, side / kDesignSide);
  const double shrink = 1 - 0.05 * scene.press;
  painter.translate(kCentre);
  painter.scale(shrink, shrink);
  painter.translate(-kCentre);

  paintGlow(painter, side, scene.tint, 122 + 6 * pulse);

  painter.setBrush(Qt::NoBrush);
  if (scene.connected) {
    for (int i = 0; i < 3; ++i) {
      const double phase = std::fmod(i / 3.0 + t / 3.2, 1.0);
      painter.setPen(pen(painter, withOpacity(scene.tint, (1 - phase) * 0.28), 1));
      painter.drawEllipse(circleBox(kCentre, 80 + 54 * phase));
    }
  }
  painter.setPen(pen(painter, withOpacity(scene.tint, 0.2 + 0.12 * pulse), 0.8));
  painter.drawEllipse(circleBox(kCentre, 98));

  const QRectF discBox = circleBox(kCentre, kDiscRadius);
  painter.drawPixmap(QRectF(0, 0, kDesignSide, kDesignSide), disc, disc.rect());
  painter.setPen(pen(painter, withOpacity(scene.tint, 0.15), 1));
  painter.drawEllipse(discBox);

  if (scene.busy) {
    painter.setPen(pen(painter, withOpacity(scene.tint, 0.75), 1.7, Qt::RoundCap));
    painter.drawPath(arc(circleBox(kCentre, 98), 1.25 * kPi * t, 0.62));
  }

  if (scene.water != nullptr) {
    painter.save();
    QPainterPath clip;
    clip.addEllipse(discBox);
    painter.setClipPath(clip);
    paintWater(painter, scene);
    painter.restore();
  }

  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen(painter, QColor::fromRgbF(1, 1, 1, 0.55), 1.4));
  painter.drawPath(arc(discBox.adjusted(2, 2, -2, -2), -0.94 * kPi, 0.4 * kPi));
  painter.restore();
}
