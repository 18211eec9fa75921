#include "shared/widgets/ripple_images.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <vector>

#include "support/image_difference.h"

namespace {

constexpr QSize kCanvas(400, 60);
constexpr QRgb kWater = 0xFFD8E7E2;

// A ripple as the landscape draws it: four curves of 70 px, starting at x.
std::vector<QPointF> ripple(double x) {
  std::vector<QPointF> points{{x, 30.4}};
  for (int i = 0; i < 4; ++i) {
    points.emplace_back(x + 35 + 70 * i, 30.4 - 3.5);
    points.emplace_back(x + 70 * (i + 1), 30.4);
  }
  return points;
}

QPen ripplePen() {
  QPen pen(QColor::fromRgba(qRgba(0x9D, 0xB4, 0xAD, 107)), 1);
  pen.setCosmetic(true);
  return pen;
}

QImage stroked(const std::vector<QPointF>& points, const QPen& pen) {
  QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
  image.fill(kWater);
  QPainterPath path(points[0]);
  for (std::size_t i = 1; i + 1 < points.size(); i += 2) path.quadTo(points[i], points[i + 1]);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.strokePath(path, pen);
  return image;
}

QImage copied(RippleImages& images, const std::vector<QPointF>& points, const QPen& pen,
              QSize canvas = kCanvas) {
  QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
  image.fill(kWater);
  QPainter painter(&image);
  images.draw(painter, canvas, /*index=*/0, points, pen);
  return image;
}

TEST(RippleImages, CopiesLookLikeTheStrokedLineWhereverItStarts) {
  // The line is a few levels off where its opacity is applied to the kept image instead of the
  // stroke; a copy placed a pixel off would differ by the line's full contrast (about 40).
  RippleImages images;
  for (const double x : {20.0, 20.1, 20.13, 20.37, 20.5, 20.62, 20.7, 20.88, 20.99, 41.25}) {
    const std::vector<QPointF> points = ripple(x);
    EXPECT_LE(
        largestChannelDifference(copied(images, points, ripplePen()), stroked(points, ripplePen())),
        4)
        << "start " << x;
  }
  // Four quarters of a pixel, whatever the whole pixel.
  EXPECT_EQ(images.size(), static_cast<std::size_t>(RippleImages::kPhases));
}

TEST(RippleImages, DropsItsImagesWhenTheCanvasChanges) {
  RippleImages images;
  copied(images, ripple(20), ripplePen());
  copied(images, ripple(20.5), ripplePen());
  ASSERT_EQ(images.size(), 2U);
  copied(images, ripple(20), ripplePen(), kCanvas + QSize(1, 0));
  EXPECT_EQ(images.size(), 1U);
}

}  // namespace
