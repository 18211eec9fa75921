/*
 * Software-renders the orb's water into a premultiplied image the size of the disc's bounding box,
 * working on 32-bit pixels directly. Each render runs four steps in a fixed order, since each
 * reads what the one before left in the members. The first sizes the buffers and measures the disc
 * for a scale, the second blends the deep colours for a water line, and both return at once when
 * their input is unchanged. The third rewrites the whole image from the surface samples, and the
 * last cuts it to the disc after the caller has drawn on it.
 */
#include "features/vpn/presentation/widgets/orb_water_layer.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "features/vpn/presentation/widgets/boat_water_model.h"
#include "features/vpn/presentation/widgets/connect_orb_geometry.h"

using namespace orb_geometry;

namespace {

// Only the red, green and blue of these colours are used; the opacity beside each is multiplied in
// when the pixel is made.
constexpr QRgb kBackColour = 0xFFA5C5B1;
constexpr double kBackOpacity = 0.34;
constexpr QRgb kFrontTop = 0xFFA4C7B5;
constexpr double kFrontTopOpacity = 0.74;
constexpr QRgb kFrontBottom = 0xFF4F897B;
constexpr double kFrontBottomOpacity = 0.78;

// A premultiplied pixel scaled by a factor 0..256.
std::uint32_t scaled(std::uint32_t pixel, std::uint32_t factor) {
  // Two channels are multiplied at once, each with eight spare bits above it, so even 255 × 256
  // does not spill into its neighbour. Factor 256 returns the pixel unchanged; 128 turns a channel
  // of 200 into 100.
  const std::uint32_t redBlue = (((pixel & 0x00FF00FFu) * factor) >> 8) & 0x00FF00FFu;
  const std::uint32_t alphaGreen = (((pixel >> 8) & 0x00FF00FFu) * factor) & 0xFF00FF00u;
  return redBlue | alphaGreen;
}

// Source-over for premultiplied pixels. The shift adds one for alphas from 128 up, so an opaque
// source gives the destination a factor of 256 - 255 - 1 = 0 and a clear one gives it 256.
std::uint32_t over(std::uint32_t source, std::uint32_t destination) {
  return source + scaled(destination, 256 - qAlpha(source) - (qAlpha(source) >> 7));
}

std::uint32_t factorOf(double coverage) {
  return static_cast<std::uint32_t>(std::lround(std::clamp(coverage, 0.0, 1.0) * 256));
}

// Takes colours in 0..255 and alpha in 0..1. The alpha byte goes through the same rounding as the
// colours, so no channel can exceed it, which the addition in over relies on to stay within a
// byte.
std::uint32_t premultiplied(double red, double green, double blue, double alpha) {
  auto channel = [alpha](double value) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(value * alpha, 0.0, 255.0)));
  };
  return channel(255) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// The height of the surface line x design units from the left edge of the water, following the
// straight segments between the samples as the stroked line does.
double surfaceAt(const double* samples, double x) {
  // There are 64 segments between 65 samples. Capping the lower index at 63 keeps the right edge
  // in bounds: index 64 becomes segment 63 with fraction 1, which is the last sample.
  const double index = std::clamp(x / kWaterWidth * 64, 0.0, 64.0);
  const auto lower = std::min<std::size_t>(static_cast<std::size_t>(index), 63);
  const double fraction = index - static_cast<double>(lower);
  return samples[lower] + (samples[lower + 1] - samples[lower]) * fraction;
}

}  // namespace

void OrbWaterLayer::prepare(double pixelsPerUnit) {
  if (pixelsPerUnit == _scale && !_image.isNull()) return;
  _scale = pixelsPerUnit;
  const QRectF disc = circleBox(kCentre, kDiscRadius);
  const QPoint topLeft(static_cast<int>(std::floor(disc.left() * _scale)),
                       static_cast<int>(std::floor(disc.top() * _scale)));
  const QPoint bottomRight(static_cast<int>(std::ceil(disc.right() * _scale)),
                           static_cast<int>(std::ceil(disc.bottom() * _scale)));
  // The box is rounded outwards to whole pixels, and QRect's corner is inclusive, hence the one
  // taken off: edges at 10.2 and 50.6 give columns 10 to 50, 41 wide.
  _area = QRect(topLeft, bottomRight - QPoint(1, 1));
  _image = QImage(_area.size(), QImage::Format_ARGB32_Premultiplied);

  // The disc's coverage as the raster engine antialiases it.
  QImage mask(_area.size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shift comes before the scale because it is in device pixels.
    painter.translate(-_area.topLeft());
    painter.scale(_scale, _scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
  }
  const int width = _area.width();
  _coverage.assign(static_cast<std::size_t>(width * _area.height()), 0);
  _maskRows.assign(static_cast<std::size_t>(_area.height()), MaskRow{});
  for (int y = 0; y < _area.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    MaskRow& row = _maskRows[static_cast<std::size_t>(y)];
    row.begin = width;
    row.fullBegin = width;
    for (int x = 0; x < width; ++x) {
      const int alpha = qAlpha(line[x]);
      _coverage[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(alpha);
      if (alpha > 0) {
        row.begin = std::min(row.begin, x);
        row.end = x + 1;
      }
      if (alpha == 255) {
        row.fullBegin = std::min(row.fullBegin, x);
        row.fullEnd = x + 1;
      }
    }
    // A row with no fully covered pixel gets an empty full range at its end, so applyMask's first
    // loop handles the whole row and its second does nothing.
    if (row.fullEnd == 0) row.fullBegin = row.fullEnd = row.end;
  }
  _backTop.assign(static_cast<std::size_t>(width), 0);
  _frontTop.assign(static_cast<std::size_t>(width), 0);
  // The kept colours belong to the old size and scale, so they are marked stale.
  _deepLine = -1;
}

void OrbWaterLayer::prepareDeep(double waterLine) {
  if (waterLine == _deepLine) return;
  _deepLine = waterLine;
  const int width = _area.width();
  const int height = _area.height();
  _front.assign(static_cast<std::size_t>(width * height), 0);
  _deep.assign(static_cast<std::size_t>(width * height), 0);
  const QColor back = QColor::fromRgba(kBackColour);
  const std::uint32_t backPixel =
      premultiplied(back.red(), back.green(), back.blue(), kBackOpacity);
  // The front body's gradient runs from the top-left to the bottom-right of its box.
  const QPointF from(kWaterLeft, waterLine);
  const QPointF along = QPointF(kWaterLeft + kWaterWidth, kWaterBottom) - from;
  // This is the squared length, so dividing a dot product by it gives the position along the
  // diagonal as 0..1.
  const double length = QPointF::dotProduct(along, along);
  const QColor top = QColor::fromRgba(kFrontTop);
  const QColor bottom = QColor::fromRgba(kFrontBottom);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QPointF point((_area.left() + x + 0.5) / _scale, (_area.top() + y + 0.5) / _scale);
      const double t = std::clamp(QPointF::dotProduct(point - from, along) / length, 0.0, 1.0);
      auto mix = [t](double a, double b) { return a + (b - a) * t; };
      const std::uint32_t front =
          premultiplied(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                        mix(top.blue(), bottom.blue()), mix(kFrontTopOpacity, kFrontBottomOpacity));
      const auto index = static_cast<std::size_t>(y * width + x);
      _front[index] = front;
      _deep[index] = over(front, backPixel);
    }
  }
}

void OrbWaterLayer::fillWater(const Frame& frame, double waterLine) {
  // The snapshot must not be null.
  const BoatWaterSnapshot& water = *frame.water;
  // The two surface lines at the samples, as the direct painting draws them.
  std::array<double, BoatWaterSnapshot::kSampleCount> backLine{};
  std::array<double, BoatWaterSnapshot::kSampleCount> frontLine{};
  for (std::size_t i = 0; i < backLine.size(); ++i) {
    const double index = static_cast<double>(i);
    // The back surface sits 4 units higher, moves half as much and carries its own ripple. For a
    // sample of 6 the front is 6 below the water line and the back 1 above it, give or take 0.7.
    backLine[i] =
        waterLine - 4 + water.surface[i] * 0.5 + 0.7 * std::sin(0.14 * index + 0.9 * frame.time);
    frontLine[i] = waterLine + water.surface[i];
  }
  const int width = _area.width();
  const int height = _area.height();
  double highest = height;
  double lowest = 0;
  int waterBegin = width;
  int waterEnd = 0;
  for (int x = 0; x < width; ++x) {
    const double designX = (_area.left() + x + 0.5) / _scale - kWaterLeft;
    const bool inside = designX >= 0 && designX <= kWaterWidth;
    const auto column = static_cast<std::size_t>(x);
    // Columns beside the water lie outside the disc, which clears them anyway.
    _backTop[column] = inside ? surfaceAt(backLine.data(), designX) * _scale - _area.top() : height;
    _frontTop[column] =
        inside ? surfaceAt(frontLine.data(), designX) * _scale - _area.top() : height;
    highest = std::min({highest, _backTop[column], _frontTop[column]});
    if (inside) {
      lowest = std::max({lowest, _backTop[column], _frontTop[column]});
      waterBegin = std::min(waterBegin, x);
      waterEnd = x + 1;
    }
  }
  const QColor back = QColor::fromRgba(kBackColour);
  const std::uint32_t backPixel =
      premultiplied(back.red(), back.green(), back.blue(), kBackOpacity);
  // Every pixel is written: cleared above the water, so no separate clearing pass is needed.
  const int firstRow = std::clamp(static_cast<int>(std::floor(highest)), 0, height);
  // Below the lowest surface every pixel is deep water, whole rows of it.
  const int deepRow = std::clamp(static_cast<int>(std::ceil(lowest)), firstRow, height);
  for (int y = 0; y < firstRow; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(_image.scanLine(y));
    std::fill(line, line + width, 0u);
  }
  for (int y = deepRow; y < height && waterBegin < waterEnd; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(_image.scanLine(y));
    const std::uint32_t* deep = _deep.data() + static_cast<std::size_t>(y * width);
    std::fill(line, line + waterBegin, 0u);
    std::copy(deep + waterBegin, deep + waterEnd, line + waterBegin);
    std::fill(line + waterEnd, line + width, 0u);
  }
  for (int y = firstRow; y < deepRow; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(_image.scanLine(y));
    const std::size_t rowStart = static_cast<std::size_t>(y * width);
    for (int x = 0; x < width; ++x) {
      const auto column = static_cast<std::size_t>(x);
      const double backTop = _backTop[column];
      const double frontTop = _frontTop[column];
      if (y + 1 <= std::min(backTop, frontTop)) {
        line[x] = 0;
        continue;
      }
      if (y >= std::max(backTop, frontTop)) {
        line[x] = _deep[rowStart + column];
        continue;
      }
      // The surfaces cross this pixel: the share of it under each, in the vertical.
      const std::uint32_t front = scaled(_front[rowStart + column], factorOf(y + 1 - frontTop));
      // In row 10 a front surface at 10.25 covers 0.75 of the pixel, while a back surface at 9.5
      // covers it all. The kept deep colour can't serve here, as it assumes both are full.
      line[x] = over(front, scaled(backPixel, factorOf(y + 1 - backTop)));
    }
  }
}

void OrbWaterLayer::applyMask() {
  const int width = _area.width();
  for (int y = 0; y < _area.height(); ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(_image.scanLine(y));
    const MaskRow& row = _maskRows[static_cast<std::size_t>(y)];
    const std::uint8_t* coverage = _coverage.data() + static_cast<std::size_t>(y * width);
    // This also removes whatever the caller drew outside the disc. Fully covered pixels are left
    // untouched between the two loops.
    std::fill(line, line + row.begin, 0u);
    for (int x = row.begin; x < row.fullBegin; ++x)
      line[x] = scaled(line[x], coverage[x] + (coverage[x] >> 7u));
    for (int x = row.fullEnd; x < row.end; ++x)
      line[x] = scaled(line[x], coverage[x] + (coverage[x] >> 7u));
    std::fill(line + row.end, line + width, 0u);
  }
}

const QImage& OrbWaterLayer::render(const Frame& frame, double pixelsPerUnit,
                                    const std::function<void(QPainter&)>& drawOnWater) {
  prepare(pixelsPerUnit);
  const double line = waterLine(frame.level);
  prepareDeep(line);
  fillWater(frame, line);
  {
    QPainter painter(&_image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-_area.topLeft());
    painter.scale(_scale, _scale);
    drawOnWater(painter);
  }
  // Masking waits until the painter is closed, so the water and the drawing on it share one
  // antialiased edge. The returned image is the member itself, overwritten by the next render.
  applyMask();
  return _image;
}
