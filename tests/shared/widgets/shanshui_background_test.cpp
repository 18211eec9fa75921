#include "shared/widgets/shanshui_background.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include "shared/widgets/motion_environment.h"
#include "shared/widgets/shanshui_painter.h"
#include "support/application_state.h"
#include "support/screenshot.h"

namespace {

constexpr QSize kSize(1280, 720);

class ShanshuiBackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override { activateApplication(); }
  void TearDown() override {
    MotionEnvironment::instance().overrideReduceMotion(std::nullopt);
    activateApplication();
  }

  static std::unique_ptr<ShanshuiBackground> shown(bool active) {
    auto background = std::make_unique<ShanshuiBackground>(active);
    background->resize(kSize);
    showActive(*background);
    return background;
  }
};

// The top of the sky and the bottom of the low haze (mid-width, clear of the hill and the
// ripples) show the end colours of their gradients exactly.
struct SkyColours {
  QRgb top;
  QRgb bottom;
};

void expectSky(const QImage& image, SkyColours colours) {
  EXPECT_EQ(image.pixel(640, 0), colours.top);
  EXPECT_EQ(image.pixel(30, 0), colours.top);
  EXPECT_EQ(image.pixel(640, 719), colours.bottom);
}

TEST_F(ShanshuiBackgroundTest, InactiveSceneIsHazyAndStill) {
  auto background = shown(/*active=*/false);
  EXPECT_EQ(background->clarity(), 0);
  EXPECT_FALSE(background->isAnimating());
  const QImage image = saveScreenshot(*background, QStringLiteral("shanshui_inactive"));
  expectSky(image, {0xFFE7ECE8, 0xFFE4EAE8});
  // Hazy: the group-1 birds are invisible, the group-0 birds faint but there. A bird's path
  // runs through its centre; 40 px aside is open sky of the same row.
  auto isSky = [&image](QPointF centre) {
    const QPoint point = centre.toPoint();
    return image.pixel(point) == image.pixel(point + QPoint(40, 0));
  };
  EXPECT_TRUE(isSky({0.62 * 1280, 0.11 * 720}));
  EXPECT_TRUE(isSky({0.66 * 1280, 0.165 * 720}));
  EXPECT_FALSE(isSky({0.7 * 1280, 0.15 * 720}));
  EXPECT_FALSE(isSky({0.78 * 1280, 0.128 * 720}));
}

TEST_F(ShanshuiBackgroundTest, ShowingTheWindowAgainRebuildsTheSameScene) {
  auto background = shown(/*active=*/false);
  const QImage before = background->grab().toImage();
  // Hidden as a window goes to the tray: the still layers are dropped, then made anew.
  background->hide();
  showActive(*background);
  EXPECT_EQ(background->grab().toImage(), before);
}

TEST_F(ShanshuiBackgroundTest, ActiveFromTheStartIsClearAndLives) {
  QElapsedTimer sinceShown;
  sinceShown.start();
  auto background = shown(/*active=*/true);
  EXPECT_EQ(background->clarity(), 1);
  EXPECT_TRUE(background->isAnimating());
  const QImage image = saveScreenshot(*background, QStringLiteral("shanshui_active"));
  expectSky(image, {0xFFEDF3EE, 0xFFD8E7E2});
  const double life = background->life();
  QTest::qWait(200);
  EXPECT_GT(background->life(), life);
  // One loop lasts 12 seconds.
  EXPECT_LE(background->life(), sinceShown.elapsed() / 12000.0);
}

TEST_F(ShanshuiBackgroundTest, RevealsOverOneAndAHalfSecondsAndFadesOverNineHundredMilliseconds) {
  auto background = shown(/*active=*/false);
  QElapsedTimer timer;
  timer.start();
  background->setActive(true);
  EXPECT_TRUE(background->isAnimating());
  ASSERT_TRUE(QTest::qWaitFor([&] { return background->clarity() > 0.5; }, 5000));
  EXPECT_LT(background->clarity(), 1);
  saveScreenshot(*background, QStringLiteral("shanshui_revealing"));
  // Bounds, not timings: under Wine on a busy machine a frame can take hundreds of milliseconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return background->clarity() == 1; }, 15000));
  // The reveal follows the clock, so it cannot end before its 1.5 seconds.
  EXPECT_GE(timer.elapsed(), 1450);
  EXPECT_TRUE(background->isAnimating());  // the life loop goes on

  timer.restart();
  background->setActive(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return background->clarity() < 1; }, 5000));
  EXPECT_TRUE(background->isAnimating());  // birds and ripples keep moving while fading
  ASSERT_TRUE(QTest::qWaitFor([&] { return !background->isAnimating(); }, 15000));
  EXPECT_GE(timer.elapsed(), 850);
  EXPECT_EQ(background->clarity(), 0);
  const double stopped = background->life();
  QTest::qWait(100);
  EXPECT_EQ(background->life(), stopped);
}

TEST_F(ShanshuiBackgroundTest, PausesInTheBackgroundAndResumesWhereItWas) {
  auto background = shown(/*active=*/true);
  QTest::qWait(150);
  announceApplicationState(Qt::ApplicationInactive);
  EXPECT_FALSE(background->isAnimating());
  const double paused = background->life();
  QTest::qWait(200);
  EXPECT_EQ(background->life(), paused);
  QElapsedTimer resumed;
  resumed.start();
  activateApplication();
  EXPECT_TRUE(background->isAnimating());
  QTest::qWait(100);
  EXPECT_GT(background->life(), paused);
  EXPECT_LE(background->life() - paused, resumed.elapsed() / 12000.0 + 1e-9);

  background->hide();
  EXPECT_FALSE(background->isAnimating());
}

TEST(ShanshuiPainter, RepaintingTheMovingRegionLeavesNoTrails) {
  // A settled frame repaints only where birds and ripples were and are; the result must equal
  // a full repaint.
  const QSize size(640, 360);
  ShanshuiPainter painter;
  for (double clarity : {1.0, 0.0}) {
    QImage partial(size, QImage::Format_ARGB32_Premultiplied);
    QImage full(size, QImage::Format_ARGB32_Premultiplied);
    {
      QPainter p(&partial);
      painter.paint(p, size, clarity, 0.10);
    }
    for (double life : {0.13, 0.37, 0.71}) {
      const double previous = life == 0.13 ? 0.10 : (life == 0.37 ? 0.13 : 0.37);
      const QRegion region =
          ShanshuiPainter::repaintRegion(ShanshuiPainter::movingAreas(size, clarity, previous),
                                         ShanshuiPainter::movingAreas(size, clarity, life));
      {
        QPainter p(&partial);
        painter.paint(p, size, clarity, life, region);
      }
      {
        QPainter p(&full);
        painter.paint(p, size, clarity, life);
      }
      EXPECT_TRUE(partial == full) << "clarity " << clarity << " life " << life;
    }
  }
}

TEST(ShanshuiPainter, NearHillEndsInAFootNotACliff) {
  // The hill's last point, (0.205 W, 0.9 H), lies above its base at 0.94 H: its flank goes on
  // down to the base, so just above the base the hill reaches right of that point, and ends.
  const QImage still = ShanshuiPainter::renderStill(kSize, 1, /*clarity=*/1).toImage();
  const int lastX = static_cast<int>(0.205 * kSize.width());
  const int y = static_cast<int>(0.93 * kSize.height());
  const int water = qGray(still.pixel(kSize.width() / 2, y));
  auto isHill = [&](int x) { return qGray(still.pixel(x, y)) < water - 30; };
  EXPECT_TRUE(isHill(lastX - 4));
  EXPECT_TRUE(isHill(lastX + 16));
  EXPECT_FALSE(isHill(lastX + 40));
}

TEST_F(ShanshuiBackgroundTest, ReducedMotionJumpsAndStaysStill) {
  MotionEnvironment::instance().overrideReduceMotion(true);
  auto background = shown(/*active=*/false);
  background->setActive(true);
  EXPECT_EQ(background->clarity(), 1);
  EXPECT_EQ(background->life(), 0);
  EXPECT_FALSE(background->isAnimating());
  background->setActive(false);
  EXPECT_EQ(background->clarity(), 0);
  EXPECT_FALSE(background->isAnimating());
}

}  // namespace
