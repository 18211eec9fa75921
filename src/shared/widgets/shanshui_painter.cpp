#include "shared/widgets/shanshui_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include "shared/theme/ink_palette.h"
#include "shared/widgets/blurred_image.h"

namespace {

struct Bird {
  double x, y, size, phase;
  int group;
};

constexpr std::array<QPointF, 9> kFarRidge = {{{-0.02, 0.32},
                                               {0.14, 0.288},
                                               {0.26, 0.312},
                                               {0.4, 0.298},
                                               {0.52, 0.322},
                                               {0.66, 0.3},
                                               {0.8, 0.268},
                                               {0.92, 0.3},
                                               {1.02, 0.286}}};
constexpr std::array<QPointF, 12> kMiddleRidge = {{{-0.02, 0.4},
                                                   {0.1, 0.372},
                                                   {0.2, 0.352},
                                                   {0.3, 0.388},
                                                   {0.42, 0.372},
                                                   {0.5, 0.408},
                                                   {0.6, 0.36},
                                                   {0.7, 0.3},
                                                   {0.78, 0.336},
                                                   {0.86, 0.312},
                                                   {0.96, 0.36},
                                                   {1.02, 0.344}}};
constexpr std::array<QPointF, 6> kNearHill = {
    {{-0.02, 0.762}, {0.035, 0.738}, {0.075, 0.7}, {0.115, 0.742}, {0.165, 0.812}, {0.205, 0.9}}};
constexpr std::array<Bird, 7> kBirds = {{{0.7, 0.15, 1.0, 0.0, 0},
                                         {0.78, 0.128, 0.95, 1.7, 0},
                                         {0.75, 0.185, 0.9, 3.1, 0},
                                         {0.62, 0.11, 0.85, 0.6, 1},
                                         {0.66, 0.165, 0.8, 2.2, 1},
                                         {0.83, 0.1, 0.75, 4.0, 1},
                                         {0.58, 0.14, 0.7, 5.1, 1}}};

constexpr QRgb kInk = 0xFF41564E;
constexpr QRgb kRidge = theme::ink::border;

QColor argb(QRgb value, double opacity = 1) {
  QColor colour = QColor::fromRgba(value);
  colour.setAlphaF(std::clamp(opacity, 0.0, 1.0));
  return colour;
}

QColor mix(QRgb a, QRgb b, double t) {
  const QColor from = QColor::fromRgba(a);
  const QColor to = QColor::fromRgba(b);
  auto channel = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

// The still scene at one clarity; every `_l` and `_lc` of the description is taken at c.
class StillScene {
 public:
  StillScene(QPainter& painter, QSizeF size, double clarity)
      : _painter(painter), _w(size.width()), _h(size.height()), _c(clarity) {}

  void paint() {
    QLinearGradient sky(0, 0, 0, _h);
    sky.setColorAt(0, lc(0xFFE7ECE8, 0xFFEDF3EE));
    sky.setColorAt(0.5, lc(0xFFEDECE4, 0xFFF3F2E8));
    sky.setColorAt(1, lc(0xFFE4EAE8, 0xFFD8E7E2));
    _painter.fillRect(QRectF(0, 0, _w, _h), sky);

    const QPainterPath far = ridge(kFarRidge, 0.58);
    blurred(l(7, 1.8), far.boundingRect(), [&](QPainter& p) {
      p.fillPath(far, withOpacity(lc(0xFF9FB6AF, kRidge), l(0.34, 0.6)));
    });
    const QPainterPath middle = ridge(kMiddleRidge, 0.58);
    blurred(l(2.5, 0.5), middle.boundingRect(), [&](QPainter& p) {
      p.fillPath(middle, withOpacity(lc(kRidge, mix(kRidge, kInk, 0.4).rgba()), l(0.5, 0.82)));
    });
    const QPainterPath outline = ridgeLine(kMiddleRidge);
    blurred(l(0.6, 0), outline.boundingRect(), [&](QPainter& p) {
      p.strokePath(outline, QPen(argb(kRidge, l(0.34, 0.8)), l(1.1, 1.7)));
    });
    if (_c > 0.001) ridgeTexture();

    const QRectF mist(0, 0.4 * _h, _w, 0.15 * _h);
    blurred(22, mist, [&](QPainter& p) { p.fillRect(mist, argb(0xFFF4F2EB, l(0.62, 0.16))); });

    QLinearGradient haze(0, 0.46 * _h, 0, 0.72 * _h);
    haze.setColorAt(0, Qt::transparent);
    haze.setColorAt(1, lc(0xFFE4EAE8, 0xFFD8E7E2));
    _painter.fillRect(QRectF(0, 0.46 * _h, _w, 0.54 * _h), haze);

    const QPainterPath hill = hillShape(kNearHill, 0.94);
    blurred(l(1.4, 0.6), hill.boundingRect(),
            [&](QPainter& p) { p.fillPath(hill, argb(kInk, l(0.46, 0.74))); });
    QPainterPath trees = tree(QPointF(0.045 * _w, 0.726 * _h), 0.022 * _h);
    trees.addPath(tree(QPointF(0.082 * _w, 0.7 * _h), 0.017 * _h));
    blurred(0.6, trees.boundingRect(), [&](QPainter& p) { p.fillPath(trees, argb(kInk, 0.72)); });

    QTransform mirror;
    mirror.translate(0, 1.12 * _h);
    mirror.scale(1, -0.35);
    const QPainterPath reflection = mirror.map(hill);
    blurred(6, reflection.boundingRect(),
            [&](QPainter& p) { p.fillPath(reflection, argb(kInk, l(0.1, 0.18))); });
  }

 private:
  double l(double a, double b) const { return a + (b - a) * _c; }
  QColor lc(QRgb a, QRgb b) const { return mix(a, b, _c); }
  static QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return colour;
  }

  QPointF at(QPointF fraction) const { return {fraction.x() * _w, fraction.y() * _h}; }

  QPainterPath ridgeLine(std::span<const QPointF> points) const {
    QPainterPath path(at(points[0]));
    for (std::size_t i = 1; i < points.size(); ++i) {
      const QPointF previous = at(points[i - 1]);
      path.quadTo(previous, (previous + at(points[i])) / 2);
    }
    path.lineTo(at(points.back()));
    return path;
  }

  QPainterPath ridge(std::span<const QPointF> points, double base) const {
    QPainterPath path = ridgeLine(points);
    path.lineTo(at(points.back()).x(), base * _h);
    path.lineTo(at(points.front()).x(), base * _h);
    path.closeSubpath();
    return path;
  }

  // The near hill ends inside the canvas, above its base: dropping straight down from its last
  // point would leave a cliff. Its flank runs on along its last slope instead and levels out
  // onto the base, as the foot of a hill does: a curve whose control point is where that slope
  // meets the base, ending as far again to the right.
  QPainterPath hillShape(std::span<const QPointF> points, double base) const {
    QPainterPath path = ridgeLine(points);
    const QPointF last = at(points.back());
    const QPointF slope = last - (at(points[points.size() - 2]) + last) / 2;
    const double baseY = base * _h;
    if (slope.y() > 0 && last.y() < baseY) {
      const QPointF corner = last + slope * ((baseY - last.y()) / slope.y());
      path.quadTo(corner, QPointF(2 * corner.x() - last.x(), baseY));
    } else {
      path.lineTo(last.x(), baseY);
    }
    path.lineTo(at(points.front()).x(), baseY);
    path.closeSubpath();
    return path;
  }

  static QPainterPath tree(QPointF foot, double size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(foot.x() - 0.05 * size, foot.y() - size, 0.1 * size, size),
                        0.05 * size, 0.05 * size);
    path.addEllipse(QPointF(foot.x(), foot.y() - 0.9 * size), 0.45 * size, 0.35 * size);
    path.setFillRule(Qt::WindingFill);
    return path;
  }

  void ridgeTexture() {
    QPen pen(argb(kInk, 0.22 * _c), 1);
    pen.setCapStyle(Qt::RoundCap);
    _painter.setPen(pen);
    for (int i = 1; i <= 10; ++i) {
      const QPointF point = at(kMiddleRidge[static_cast<std::size_t>(i)]);
      const double d = (i % 2 == 1 ? -1 : 1) * 0.006 * _w;
      const double e = (0.02 + 0.005 * (i % 3)) * _h;
      const QPointF start(point.x(), point.y() + 0.006 * _h);
      const QPointF end = start + QPointF(d, e);
      _painter.drawLine(start, end);
      _painter.drawLine(QPointF(point.x() + 0.012 * _w, point.y() + 0.01 * _h),
                        end + QPointF(0.7 * d, 0.8 * e));
    }
  }

  // Draws one layer through a blur of the given sigma (logical pixels) into the scene.
  void blurred(double sigma, QRectF bounds, const std::function<void(QPainter&)>& draw) {
    _painter.setPen(Qt::NoPen);
    if (sigma < 0.05) {
      draw(_painter);
      return;
    }
    const qreal ratio = _painter.device()->devicePixelRatioF();
    const double margin = std::ceil(3 * sigma) + 2;
    const QRect area = bounds.adjusted(-margin, -margin, margin, margin)
                           .intersected(QRectF(0, 0, _w, _h))
                           .toAlignedRect();
    if (area.isEmpty()) return;
    QImage layer(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
      QPainter layerPainter(&layer);
      layerPainter.setRenderHint(QPainter::Antialiasing);
      layerPainter.setPen(Qt::NoPen);
      layerPainter.translate(-area.topLeft());
      draw(layerPainter);
    }
    _painter.drawImage(area.topLeft(), blurredImage(layer, sigma * ratio));
  }

  QPainter& _painter;
  double _w;
  double _h;
  double _c;
};

// One moving line of the scene: a bird or a ripple, as a chain of quadratic curves (a start
// point, then control and end point of each curve), with the area its stroke can touch. A
// bird's opacity is kept apart from its pen, which is opaque, to be applied to the whole
// stroke. The points are kept rather than a path: a frame's dirty region needs only the bounds.
struct MovingStroke {
  static constexpr std::size_t kMaxPoints = 17;
  std::array<QPointF, kMaxPoints> points{};
  std::size_t count = 0;
  QPen pen;
  QRect bounds;
  double opacity = 1;
  // Which ripple this is, or -1 for a bird.
  int ripple = -1;
  // Its place among all moving lines, birds first.
  std::size_t slot = 0;

  void add(QPointF point) {
    if (count < kMaxPoints) points[count++] = point;
  }

  // The curves as a polyline, fine enough that no point strays a tenth of a pixel at the
  // birds' sizes.
  std::vector<QPointF> polyline() const {
    constexpr int kSteps = 12;
    std::vector<QPointF> result{points[0]};
    for (std::size_t i = 1; i + 1 < count; i += 2) {
      const QPointF from = points[i - 1];
      for (int step = 1; step <= kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        result.push_back(from * ((1 - t) * (1 - t)) + points[i] * (2 * (1 - t) * t) +
                         points[i + 1] * (t * t));
      }
    }
    return result;
  }

  // Where along a quadratic curve (0..1) one coordinate stops rising or falling; outside that
  // range when it never does.
  static double turn(double from, double control, double to) {
    const double curvature = from - 2 * control + to;
    return curvature == 0 ? -1 : (from - control) / curvature;
  }

  QPainterPath path() const {
    QPainterPath result(points[0]);
    for (std::size_t i = 1; i + 1 < count; i += 2) result.quadTo(points[i], points[i + 1]);
    return result;
  }

  // The curves' own extent (a curve reaches only halfway to its control point), with half the
  // pen and the antialiasing fringe around it: the control points would make every frame
  // repaint a band half as tall again.
  void finish() {
    double left = points[0].x();
    double right = left;
    double top = points[0].y();
    double bottom = top;
    auto include = [&](QPointF point) {
      left = std::min(left, point.x());
      right = std::max(right, point.x());
      top = std::min(top, point.y());
      bottom = std::max(bottom, point.y());
    };
    for (std::size_t i = 1; i + 1 < count; i += 2) {
      const QPointF from = points[i - 1];
      const QPointF control = points[i];
      const QPointF to = points[i + 1];
      include(to);
      // Where the curve turns in x or in y, if it does between its ends.
      for (const double t :
           {turn(from.x(), control.x(), to.x()), turn(from.y(), control.y(), to.y())}) {
        if (t > 0 && t < 1)
          include(from * ((1 - t) * (1 - t)) + control * (2 * (1 - t) * t) + to * (t * t));
      }
    }
    const double margin = pen.widthF() / 2 + 2;
    bounds = QRectF(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin))
                 .toAlignedRect();
  }
};

// Birds first, then ripples, as they are painted.
std::vector<MovingStroke> movingStrokes(QSizeF size, double c, double t, qreal devicePixelRatio) {
  const double w = size.width();
  const double h = size.height();
  const double a = 2 * std::numbers::pi * t;
  std::vector<MovingStroke> strokes;
  strokes.reserve(kBirds.size() + 4);
  QPen birdPen(argb(kInk), 1.4);
  birdPen.setCapStyle(Qt::RoundCap);
  for (std::size_t index = 0; index < kBirds.size(); ++index) {
    const Bird& bird = kBirds[index];
    const double opacity = bird.group == 0 ? std::clamp(0.34 + 0.22 * c, 0.0, 1.0) : 0.3 * c;
    if (opacity <= 0.001) continue;
    const double x = bird.x * w + 0.1 * c * w * std::sin(a + bird.phase);
    const double y = bird.y * h + 0.012 * c * h * std::sin(1.4 * bird.phase + 1.3 * a);
    const double span = 0.02 * w * bird.size;
    const double lift = (0.7 + 0.28 * c * std::sin(bird.phase + 8 * a)) * span;
    MovingStroke& stroke = strokes.emplace_back();
    stroke.slot = index;
    for (const QPointF point :
         {QPointF(x - span, y), QPointF(x - 0.4 * span, y - lift), QPointF(x, y),
          QPointF(x + 0.4 * span, y - lift), QPointF(x + span, y)}) {
      stroke.add(point);
    }
    stroke.pen = birdPen;
    stroke.opacity = std::min(opacity, 1.0);
    stroke.finish();
  }
  QPen ripplePen(argb(0xFF9DB4AD, 0.26 + (0.42 - 0.26) * c), 1);
  // A one-pixel line drawn by the cosmetic stroker is the same line at a fraction of the cost.
  if (devicePixelRatio <= 1) ripplePen.setCosmetic(true);
  for (int i = 0; i < 4; ++i) {
    const double inset = (0.16 + 0.02 * i) * w;
    QPointF point(inset + 0.02 * w * c * std::sin(0.9 * i + a), (0.66 + 0.075 * i) * h);
    MovingStroke& stroke = strokes.emplace_back();
    stroke.add(point);
    // At most six curves fit: the line spans at most 0.72 of the width in steps of 0.14.
    while (point.x() < w - inset && stroke.count + 2 <= MovingStroke::kMaxPoints) {
      stroke.add(point + QPointF(0.07 * w, -3.5));
      point += QPointF(0.14 * w, 0);
      stroke.add(point);
    }
    stroke.pen = ripplePen;
    stroke.ripple = i;
    stroke.slot = kBirds.size() + static_cast<std::size_t>(i);
    stroke.finish();
  }
  return strokes;
}

}  // namespace

QPixmap ShanshuiPainter::renderStill(QSize size, qreal devicePixelRatio, double clarity) {
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  StillScene(painter, QSizeF(size), clarity).paint();
  return pixmap;
}

const QPixmap& ShanshuiPainter::still(QSize size, qreal devicePixelRatio, bool clear) {
  QPixmap& cached = clear ? _clear : _hazy;
  if (cached.isNull() || cached.deviceIndependentSize().toSize() != size ||
      cached.devicePixelRatio() != devicePixelRatio) {
    cached = renderStill(size, devicePixelRatio, clear ? 1 : 0);
  }
  return cached;
}

void ShanshuiPainter::paint(QPainter& painter, QSize size, double clarity, double life) {
  paint(painter, size, clarity, life, QRegion(QRect(QPoint(0, 0), size)));
}

void ShanshuiPainter::paint(QPainter& painter, QSize size, double clarity, double life,
                            const QRegion& region) {
  if (size.isEmpty()) return;
  const double c = std::clamp(clarity, 0.0, 1.0);
  const qreal ratio = painter.device()->devicePixelRatioF();
  const QPixmap* clear = c > 0 ? &still(size, ratio, /*clear=*/true) : nullptr;
  const QPixmap* hazy = c < 1 ? &still(size, ratio, /*clear=*/false) : nullptr;
  for (const QRect& rect : region) {
    const QRectF source(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio);
    // Cross-fading the two ends interpolates every colour and opacity of the still layers
    // exactly; only the blur sigma is approximated, by the mix of the two blurs.
    if (clear != nullptr) painter.drawPixmap(QRectF(rect), *clear, source);
    if (hazy != nullptr) {
      painter.setOpacity(1 - c);
      painter.drawPixmap(QRectF(rect), *hazy, source);
      painter.setOpacity(1);
    }
  }
  // Birds come after the still layers although the ridges are painted over them in the scene:
  // nothing still reaches up to where the birds fly, so the picture is the same. Each stroke is
  // drawn once, clipped to the part of the region it reaches into: that part is almost always
  // one rect (the region is made of the strokes' own bounds), which keeps the raster engine on
  // its fast path, and stroking a bird once per rect of a fragmented region cost far more.
  const std::vector<MovingStroke> strokes = movingStrokes(QSizeF(size), c, life, ratio);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const MovingStroke& stroke : strokes) {
    const QRegion reached = region.intersected(stroke.bounds);
    if (reached.isEmpty()) continue;
    if (reached.rectCount() == 1) {
      painter.setClipRect(reached.boundingRect());
    } else {
      painter.setClipRegion(reached);
    }
    if (stroke.ripple >= 0) {
      _ripples.draw(painter, size, stroke.ripple, std::span(stroke.points.data(), stroke.count),
                    stroke.pen);
    } else if (stroke.opacity < 1) {
      _soft.draw(painter, stroke.polyline(), stroke.pen.widthF(), stroke.pen.color().rgba(),
                 stroke.opacity);
    } else {
      painter.strokePath(stroke.path(), stroke.pen);
    }
  }
  painter.restore();
}

ShanshuiPainter::MovingAreas ShanshuiPainter::movingAreas(QSize size, double clarity, double life) {
  MovingAreas areas;
  for (const MovingStroke& stroke :
       movingStrokes(QSizeF(size), std::clamp(clarity, 0.0, 1.0), life, /*devicePixelRatio=*/1)) {
    areas[stroke.slot] = stroke.bounds;
  }
  return areas;
}

QRegion ShanshuiPainter::repaintRegion(const MovingAreas& before, const MovingAreas& after) {
  // A line moves by a pixel or two a frame: one rect around both of its places makes half as
  // many rects for the region to merge as the two places would.
  QRegion region;
  for (std::size_t i = 0; i < after.size(); ++i) region += before[i] | after[i];
  return region;
}
