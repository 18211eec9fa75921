#include "features/vpn/presentation/widgets/kept_drawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "support/image_difference.h"

namespace {

constexpr QRgb kSailWater = 0xFFA4C7B5;
constexpr double kSailScale = 240.0 / 280;
// A small sail, about its foot, in design units.
constexpr QRectF kSailBounds(-24, -58, 48, 58);

void paintSail(QPainter& painter) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(0xFF466B54));
  const QPointF sail[] = {{2, -58}, {2, -17}, {-23, -17}};
  painter.drawPolygon(sail, 3);
  painter.setBrush(QColor::fromRgba(0xFF355646));
  const QPointF hull[] = {{-24, -13}, {24, -13}, {14, -1}, {-13, -1}};
  painter.drawPolygon(hull, 4);
}

QImage sailCanvas() {
  QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(kSailWater);
  return image;
}

QImage sailDrawn(QPointF origin) {
  QImage image = sailCanvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(kSailScale, kSailScale);
  painter.translate(origin);
  paintSail(painter);
  return image;
}

QImage sailCopied(KeptDrawing& drawing, QPointF origin, std::int64_t key = 0) {
  QImage image = sailCanvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(kSailScale, kSailScale);
  drawing.draw(painter, origin, key, kSailBounds, paintSail);
  return image;
}

TEST(KeptDrawing, CopiesLookLikeTheDrawingWhereverItLands) {
  // An eighth of a pixel off moves an edge's coverage by at most 1/16 (16 levels of the sail's
  // contrast with the water); a copy placed a pixel off would differ by the whole contrast.
  KeptDrawing drawing(/*capacity=*/64, KeptDrawing::Keep::always);
  for (const double x : {100.0, 100.05, 100.3, 100.6, 100.97}) {
    for (const double y : {80.0, 80.11, 80.5, 80.9}) {
      EXPECT_LE(largestChannelDifference(sailCopied(drawing, {x, y}), sailDrawn({x, y})), 16)
          << "at " << x << ", " << y;
    }
  }
}

TEST(KeptDrawing, ReusesAnImageForTheSameKeyAndPhaseAndKeepsAtMostItsCapacity) {
  KeptDrawing drawing(/*capacity=*/2, KeptDrawing::Keep::always);
  const QImage first = sailCopied(drawing, {100, 80});
  // Less than a sixteenth of a device pixel away: the same image.
  EXPECT_EQ(sailCopied(drawing, {100.01, 80}), first);
  EXPECT_EQ(drawing.size(), 1U);
  sailCopied(drawing, {100, 80}, /*key=*/1);
  EXPECT_EQ(drawing.size(), 2U);
  sailCopied(drawing, {100.5, 80});
  EXPECT_EQ(drawing.size(), 2U);
}

TEST(KeptDrawing, MakesAnImageOnlyOnceTheDrawingHoldsStill) {
  KeptDrawing drawing(/*capacity=*/2, KeptDrawing::Keep::onceStill);
  // Moving every frame: drawn directly, as the drawing itself would be.
  for (const double x : {100.0, 100.5, 101.0, 101.5}) {
    EXPECT_EQ(sailCopied(drawing, {x, 80}), sailDrawn({x, 80})) << "at " << x;
  }
  EXPECT_EQ(drawing.size(), 0U);
  // Held still: from the second frame on, copied.
  sailCopied(drawing, {101.5, 80});
  EXPECT_EQ(drawing.size(), 1U);
  EXPECT_LE(largestChannelDifference(sailCopied(drawing, {101.5, 80}), sailDrawn({101.5, 80})), 16);
  EXPECT_EQ(drawing.size(), 1U);
}

}  // namespace
