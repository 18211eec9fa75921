#include "features/vpn/presentation/widgets/connect_orb_painter.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

#include "features/vpn/presentation/widgets/boat_water_model.h"

namespace {

constexpr double kSide = 240;

QImage blank() {
  QImage image(static_cast<int>(kSide), static_cast<int>(kSide), QImage::Format_RGB32);
  image.fill(0xFFEDECE4);
  return image;
}

void paintInto(QImage& image, ConnectOrbPainter& painter, const ConnectOrbScene& scene,
               const QRegion& clip = {}) {
  QPainter p(&image);
  if (!clip.isEmpty()) {
    // As the widget system does: the background comes back under the area first.
    p.setClipRegion(clip);
    p.fillRect(image.rect(), QColor::fromRgba(0xFFEDECE4));
  }
  painter.paint(p, kSide, scene);
}

// Water with waves on both sides and a heaving, tilted boat.
BoatWaterModel stirredWater() {
  BoatWaterModel water;
  water.disturb(0.3, 90);
  water.disturb(0.7, -70, 0.05);
  for (int i = 0; i < 12; ++i) water.step(0.033);
  return water;
}

ConnectOrbScene sceneAt(double time, double level, bool busy, const BoatWaterSnapshot& water) {
  ConnectOrbScene scene;
  scene.tint = QColor::fromRgba(busy ? 0xFFB29158 : 0xFF71978A);
  scene.time = time;
  scene.level = level;
  scene.busy = busy;
  scene.water = &water;
  return scene;
}

TEST(ConnectOrbPainter, RepaintingTheChangedAreaLeavesNoTrails) {
  // A frame that repaints only the changed area over the previous frame must equal a full
  // paint of the new frame, for the busy arc's sweep and a moving, rising water alike.
  for (const bool busy : {true, false}) {
    BoatWaterModel water = stirredWater();
    const BoatWaterSnapshot first = water.snapshot();
    water.disturb(0.5, 80);
    water.step(0.033);
    const BoatWaterSnapshot second = water.snapshot();
    const ConnectOrbScene before = sceneAt(1.0, 0.4, busy, first);
    const ConnectOrbScene after = sceneAt(1.033, 0.45, busy, second);

    // A painter's first frame of a tint is painted shape by shape: settle the tint first.
    ConnectOrbPainter partialPainter;
    QImage scratch = blank();
    paintInto(scratch, partialPainter, before);
    QImage partial = blank();
    paintInto(partial, partialPainter, before);
    const QRegion changed = partialPainter.changedArea(kSide, before, after);
    ASSERT_FALSE(changed.isEmpty()) << "busy " << busy;
    EXPECT_LT(changed.boundingRect().width(), kSide) << "busy " << busy;
    paintInto(partial, partialPainter, after, changed);

    ConnectOrbPainter fullPainter;
    paintInto(scratch, fullPainter, after);
    QImage full = blank();
    paintInto(full, fullPainter, after);
    EXPECT_TRUE(partial == full) << "busy " << busy;
  }
}

TEST(ConnectOrbPainter, EverythingIsRepaintedWhenMoreThanTheWaterMoves) {
  const BoatWaterSnapshot water = stirredWater().snapshot();
  const ConnectOrbScene still = sceneAt(1.0, 1, /*busy=*/false, water);
  ConnectOrbScene connected = still;
  connected.connected = true;
  ConnectOrbScene pressed = still;
  pressed.press = 0.5;
  ConnectOrbScene tinted = still;
  tinted.tint = QColor::fromRgba(0xFF52866A);
  // Half the 7.2-second breath later the glow is at its other end.
  const ConnectOrbScene breathed = sceneAt(4.6, 1, /*busy=*/false, water);
  ConnectOrbPainter painter;
  // Nothing is left out after a frame painted shape by shape either.
  QImage scratch = blank();
  paintInto(scratch, painter, still);
  EXPECT_TRUE(painter.changedArea(kSide, still, still).isEmpty());
  paintInto(scratch, painter, still);
  ASSERT_FALSE(painter.changedArea(kSide, still, still).isEmpty());
  for (const ConnectOrbScene& after : {connected, pressed, tinted, breathed}) {
    EXPECT_TRUE(painter.changedArea(kSide, still, after).isEmpty());
  }
}

TEST(ConnectOrbPainter, KeptImagesLookLikeTheShapeByShapeFrame) {
  // A fresh painter draws its first frame shape by shape (the tint has only just arrived) and
  // the same frame again from its kept images and water image.
  for (const double level : {0.0, 0.6, 1.0}) {
    const BoatWaterSnapshot water = stirredWater().snapshot();
    const ConnectOrbScene scene = sceneAt(2.0, level, /*busy=*/true, water);
    ConnectOrbPainter painter;
    QImage shapes = blank();
    paintInto(shapes, painter, scene);
    QImage layered = blank();
    paintInto(layered, painter, scene);
    int largest = 0;
    int off = 0;
    for (int y = 0; y < shapes.height(); ++y) {
      for (int x = 0; x < shapes.width(); ++x) {
        const QRgb a = shapes.pixel(x, y);
        const QRgb b = layered.pixel(x, y);
        const int difference =
            std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                      std::abs(qBlue(a) - qBlue(b))});
        largest = std::max(largest, difference);
        if (difference > 8) ++off;
      }
    }
    // Edges are antialiased a little differently; nothing is missing or out of place.
    EXPECT_LE(largest, 32) << "level " << level;
    EXPECT_LT(off, 40) << "level " << level;
  }
}

}  // namespace

namespace {

// The headline keeps the fraction of clamp(0.055 × side, 12, 16): each of its full-width
// characters is 0.2 px wider at side 240 (13.2) than at side 236.4 (13), where a whole-pixel size
// would make them equal.
TEST(ConnectOrbPainter, HeadlineFontSizeKeepsItsFraction) {
  const QString text = QStringLiteral("已抵彼岸");
  const auto width = [&](double side) {
    return QFontMetricsF(ConnectOrbPainter::headlineFont(side)).horizontalAdvance(text) /
           ConnectOrbPainter::kHeadlineScale;
  };
  EXPECT_NEAR(width(240) - width(13.0 / 0.055), 4 * 0.2, 0.05);
  // Clamped at both ends.
  EXPECT_DOUBLE_EQ(width(100), width(12.0 / 0.055));
  EXPECT_DOUBLE_EQ(width(400), width(16.0 / 0.055));
  EXPECT_NEAR(width(400) - width(100), 4 * 4.0, 0.2);
}

}  // namespace
