/*
 * Runs the real orb widget in a shown, active host window: simulated mouse and keyboard input goes
 * in, and results are read from the tap callback, the motion state and screenshot pixels. Time is
 * real here, so the animation tests wait for conditions or leave slack instead of expecting exact
 * instants. The reduced-motion override and the application state are shared by the whole process.
 * Tests that change them rely on TearDown(), or on their own last line, to put them back before
 * the next test.
 */
#include "features/vpn/presentation/widgets/connect_orb.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "shared/theme/app_theme.h"
#include "shared/widgets/motion_environment.h"
#include "shared/widgets/shanshui_background.h"
#include "support/application_state.h"
#include "support/screenshot.h"

namespace {

// Coordinates in these tests are in a design square of 280 units, which the widget shows at 240
// pixels.
constexpr double kScale = 240.0 / 280.0;

// Scales design units to widget pixels and rounds to the nearest pixel: (140, 130) becomes (120,
// 111).
QPoint designPoint(double x, double y) {
  return QPointF(x * kScale, y * kScale).toPoint();
}

// Whether some pixel in the area has exactly the colour.
// Within `tolerance` (summed over the channels) of `colour` somewhere in the area.
bool containsColour(const QImage& image, const QRect& area, QRgb colour, int tolerance = 0) {
  // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. The
  // area must lie within the image, because pixel() needs valid coordinates.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Alpha is left out. With a tolerance of 24 a pixel may be 8 off in each channel, or 24 off
      // in a single one.
      const int distance = std::abs(qRed(pixel) - qRed(colour)) +
                           std::abs(qGreen(pixel) - qGreen(colour)) +
                           std::abs(qBlue(pixel) - qBlue(colour));
      if (distance <= tolerance) return true;
    }
  }
  return false;
}

class ConnectOrbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The theme and the active application state come before the window is shown, because the orb
    // animates only while the application is active.
    theme::apply(*qApp);
    activateApplication();
    host.setFixedSize(ConnectOrb::kSize, ConnectOrb::kSize);
    host.setStyleSheet(QStringLiteral("background: #FFEDECE4;"));
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    orb = new ConnectOrb;
    // Adding the orb to the layout makes the host its parent, so the host deletes it and the
    // fixture must not.
    layout->addWidget(orb);
    showActive(host);
  }

  void TearDown() override {
    // The override outlives the test that set it, so it is removed here, and the application is
    // made active again for tests that announced it inactive.
    MotionEnvironment::instance().overrideReduceMotion(std::nullopt);
    activateApplication();
  }

  QWidget host;
  ConnectOrb* orb = nullptr;
};

// One row of the table below. The high flag selects both the water line, 152 or 186, and the boat
// scale, 1 or 0.61, at which the pixels are sampled.
struct StateLook {
  TunnelState state;
  const char* name;
  const char* headline;
  bool high;
};

TEST_F(ConnectOrbTest, ShowsEachStateWithItsHeadlineAndWaterLevel) {
  // Reduced motion settles the scene, so the boat sits exactly on the target level.
  MotionEnvironment::instance().overrideReduceMotion(true);
  const StateLook looks[] = {
      {TunnelState::idle, "idle", "开启云帆", false},
      {TunnelState::requestingPermission, "requesting_permission", "起航中", true},
      {TunnelState::issuingConfig, "issuing_config", "起航中", true},
      {TunnelState::connecting, "connecting", "起航中", true},
      {TunnelState::connected, "connected", "已抵彼岸", true},
      {TunnelState::disconnecting, "disconnecting", "归航中", false},
      {TunnelState::error, "error", "点按重试", false},
  };
  for (const StateLook& look : looks) {
    SCOPED_TRACE(look.name);
    orb->setTunnelState(look.state);
    const QImage image = saveScreenshot(host, QStringLiteral("connect_orb_%1").arg(look.name));
    EXPECT_EQ(orb->headline(), QString::fromUtf8(look.headline));
    EXPECT_EQ(orb->accessibleDescription(), QString::fromUtf8(look.headline));
    // The hull's middle (7 units above the water line, boat scaled 0.61 low and 1 high) and a
    // point of the main sail, in the boat's exact colours.
    const double line = look.high ? 152 : 186;
    const double scale = look.high ? 1 : 0.61;
    // y grows downward, so subtracting moves up from the water line. High: 152 + 0.8 - 7 is 145.8,
    // pixel row 125. Low: 186 + 0.8 - 7 × 0.61 is 182.53, pixel row 156.
    EXPECT_EQ(image.pixel(designPoint(140, line + 0.8 - 7 * scale)), 0xFF355646u);
    EXPECT_EQ(image.pixel(designPoint(140 - 8 * scale, line + 0.8 - 25 * scale)), 0xFF466B54u);
    EXPECT_EQ(image.pixel(designPoint(140 + 10 * scale, line + 0.8 - 22 * scale)), 0xFF8BA98Cu);
    // The headline is drawn along the bottom in its ink colour. At a fractional size its strokes
    // are not snapped to whole pixels, so some headlines cover no pixel fully (the darkest pixel
    // of "起航中" is 10 off the ink on Linux, 19 off with Windows' rasteriser).
    EXPECT_TRUE(containsColour(image, QRect(20, 212, 200, 24), 0xFF33463F, /*tolerance=*/24));
    // The same search along the top must fail, which shows that the tolerance is not so wide that
    // the scenery itself matches the ink.
    EXPECT_FALSE(containsColour(image, QRect(20, 10, 200, 24), 0xFF33463F, /*tolerance=*/24));
  }
}

TEST_F(ConnectOrbTest, RisesAndSwaysWhileConnecting) {
  orb->setOnTap([] {});
  orb->setTunnelState(TunnelState::connecting);
  ASSERT_TRUE(orb->isAnimating());
  // Started just after the state change, so the measured rise can come out slightly under 1200 ms;
  // the check below accepts 1100.
  QElapsedTimer rise;
  rise.start();
  ASSERT_TRUE(QTest::qWaitFor([this] { return orb->motion().level() > 0.3; }, 5000));
  saveScreenshot(host, QStringLiteral("connect_orb_connecting_rising"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return orb->motion().level() == 1; }, 5000));
  // The level follows the clock: it cannot arrive before its 1.2 seconds.
  EXPECT_GE(rise.elapsed(), 1100);
  // Connecting and connected share the level 1, so this change must leave the water where it is
  // while the scene keeps moving.
  orb->setTunnelState(TunnelState::connected);
  QTest::qWait(500);
  EXPECT_EQ(orb->motion().level(), 1);
  EXPECT_TRUE(orb->isAnimating());
  saveScreenshot(host, QStringLiteral("connect_orb_connected_moving"));
}

TEST_F(ConnectOrbTest, TapCallsTheOwnerOncePerTap) {
  int taps = 0;
  orb->setOnTap([&taps] { ++taps; });
  const QPoint centre = designPoint(140, 130);
  QTest::mouseClick(orb, Qt::LeftButton, {}, centre);
  EXPECT_EQ(taps, 1);
  QTest::mouseClick(orb, Qt::LeftButton, {}, centre);
  EXPECT_EQ(taps, 2);
  // A press that leaves the orb before the release is no tap.
  QTest::mousePress(orb, Qt::LeftButton, {}, centre);
  // (500, 500) lies outside the 240-pixel widget, so the release does not complete the click.
  QTest::mouseRelease(orb, Qt::LeftButton, {}, QPoint(500, 500));
  EXPECT_EQ(taps, 2);
  // Keyboard activation is a tap too.
  orb->setFocus();
  QTest::keyClick(orb, Qt::Key_Space);
  EXPECT_EQ(taps, 3);
}

TEST_F(ConnectOrbTest, KeyboardFocusShowsARingThatATapDoesNotLeave) {
  orb->setOnTap([] {});
  QTest::mouseClick(orb, Qt::LeftButton, {}, designPoint(140, 130));
  EXPECT_FALSE(orb->hasFocus());
  // A strip 16 pixels wide and 3 high at the middle of the top edge, where the focus ring passes.
  // It is searched before and after focusing, so a match can only come from the ring.
  const QRect rim(ConnectOrb::kSize / 2 - 8, 0, 16, 3);
  const QRgb ring = 0xFF3F7A6E;
  EXPECT_FALSE(containsColour(orb->grab().toImage(), rim, ring, 30));
  // The reason matters: it marks the focus as coming from the keyboard, unlike the click above,
  // which must not leave the orb focused.
  orb->setFocus(Qt::TabFocusReason);
  saveScreenshot(host, QStringLiteral("connect_orb_keyboard_focus"));
  const QImage focused = orb->grab().toImage();
  EXPECT_TRUE(containsColour(focused, rim, ring, 30));
}

TEST_F(ConnectOrbTest, WithoutCallbackOrWhileBusyTheOrbIsDisabled) {
  int taps = 0;
  // A point in the lower disc, where an enabled orb would stir the water, so the zero velocities
  // below show that a disabled orb ignores the press altogether.
  const QPoint centre = designPoint(140, 170);
  EXPECT_FALSE(orb->isEnabled());
  QTest::mouseClick(orb, Qt::LeftButton, {}, centre);
  for (double speed : orb->motion().water().velocity()) EXPECT_EQ(speed, 0);

  orb->setOnTap([&taps] { ++taps; });
  for (TunnelState busy : {TunnelState::requestingPermission, TunnelState::issuingConfig,
                           TunnelState::connecting, TunnelState::disconnecting}) {
    orb->setTunnelState(busy);
    EXPECT_FALSE(orb->isEnabled());
    QTest::mouseClick(orb, Qt::LeftButton, {}, centre);
  }
  EXPECT_EQ(taps, 0);
  for (double speed : orb->motion().water().velocity()) EXPECT_EQ(speed, 0);

  // Qt keeps and owns this interface, so it is not deleted here. It reports the widget's current
  // state, which lets the same pointer show disabled now and enabled after the change to the error
  // state.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(orb);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("云帆连接"));
  EXPECT_TRUE(node->state().disabled);
  orb->setTunnelState(TunnelState::error);
  EXPECT_FALSE(node->state().disabled);
  QTest::mouseClick(orb, Qt::LeftButton, {}, centre);
  EXPECT_EQ(taps, 1);
}

TEST_F(ConnectOrbTest, PressInsideTheLowerDiscStirsTheWater) {
  orb->setOnTap([] {});
  ASSERT_TRUE(orb->isAnimating());
  // y = 90 is above the line at 106 from which a press stirs, so this press must leave the water
  // still.
  QTest::mousePress(orb, Qt::LeftButton, {}, designPoint(140, 90));
  QTest::mouseRelease(orb, Qt::LeftButton, {}, designPoint(140, 90));
  for (double speed : orb->motion().water().velocity()) EXPECT_EQ(speed, 0);
  QTest::mousePress(orb, Qt::LeftButton, {}, designPoint(140, 170));
  // x = 140 maps to (140 - 57) / 166 = 0.5, the middle sample, 32, where a press pushes with 68.
  EXPECT_NEAR(orb->motion().water().velocity()[32], 68, 1);
  QTest::mouseRelease(orb, Qt::LeftButton, {}, designPoint(140, 170));
}

TEST_F(ConnectOrbTest, TickerRunsOnlyWhileTheOrbAnimates) {
  EXPECT_TRUE(orb->isAnimating());

  announceApplicationState(Qt::ApplicationInactive);
  EXPECT_FALSE(orb->isAnimating());
  const double paused = orb->motion().time();
  QTest::qWait(150);
  EXPECT_EQ(orb->motion().time(), paused);
  // Started before the application becomes active again, so its reading is an upper limit for the
  // time the ticker can have run.
  QElapsedTimer resumed;
  resumed.start();
  activateApplication();
  EXPECT_TRUE(orb->isAnimating());
  QTest::qWait(150);
  EXPECT_GT(orb->motion().time(), paused);
  // The first tick after a resume only records the time: the pause itself is never stepped.
  EXPECT_LE(orb->motion().time() - paused, resumed.elapsed() / 1000.0);

  orb->hide();
  EXPECT_FALSE(orb->isAnimating());
  orb->show();
  EXPECT_TRUE(orb->isAnimating());

  // The error scene is still, so the ticker stops even though the orb is visible and the
  // application active; going back to idle starts it again.
  orb->setTunnelState(TunnelState::error);
  EXPECT_FALSE(orb->isAnimating());
  orb->setTunnelState(TunnelState::idle);
  EXPECT_TRUE(orb->isAnimating());

  // The override must reach an orb that is already running, without a state change. The later
  // change to connected then lands on its level and tint at once instead of easing.
  MotionEnvironment::instance().overrideReduceMotion(true);
  EXPECT_FALSE(orb->isAnimating());
  orb->setTunnelState(TunnelState::connected);
  EXPECT_FALSE(orb->isAnimating());
  EXPECT_EQ(orb->motion().level(), 1);
  EXPECT_EQ(orb->motion().tint(), QColor::fromRgba(0xFF52866A));
}

TEST_F(ConnectOrbTest, ConnectedToErrorLeavesAStillLowRedOrb) {
  orb->setTunnelState(TunnelState::connected);
  // Gives the level time to leave 0, so that the drop caused by the error is a real change.
  QTest::qWait(300);
  orb->setTunnelState(TunnelState::error);
  EXPECT_FALSE(orb->isAnimating());
  EXPECT_EQ(orb->motion().level(), 0);
  EXPECT_EQ(orb->motion().tint(), QColor::fromRgba(0xFFB4685C));
  const QImage image = saveScreenshot(host, QStringLiteral("connect_orb_connected_then_error"));
  EXPECT_EQ(image.pixel(designPoint(140, 186.8 - 7 * 0.61)), 0xFF355646u);
}

TEST(HomeScene, OrbOverTheActiveLandscape) {
  // How the home page stacks them: the landscape behind, the orb centred at 240.
  theme::apply(*qApp);
  activateApplication();
  // This test has no fixture, so it sets up the theme, activation and override itself. Reduced
  // motion puts the boat exactly on its target level for the pixel check.
  MotionEnvironment::instance().overrideReduceMotion(true);
  ShanshuiBackground home(/*active=*/true);
  home.resize(1280, 720);
  auto* layout = new QVBoxLayout(&home);
  auto* orb = new ConnectOrb;
  orb->setTunnelState(TunnelState::connected);
  layout->addWidget(orb, 0, Qt::AlignCenter);
  showActive(home);
  // Lets pending layout and paint events run, so that the orb has its final place before positions
  // and pixels are read.
  QApplication::processEvents();
  const QImage image = saveScreenshot(home, QStringLiteral("home_scene_connected"));
  EXPECT_EQ(orb->size(), QSize(240, 240));
  // mapTo() turns the orb's own coordinates into those of the page, so the check does not depend
  // on where the layout put the orb.
  const QPoint hull = orb->mapTo(&home, designPoint(140, 152.8 - 7));
  EXPECT_EQ(image.pixel(hull), 0xFF355646u);
  // The clear sky shows around the orb.
  EXPECT_EQ(image.pixel(640, 0), 0xFFEDF3EEu);
  // No TearDown() runs here, so without this line later tests in the process would inherit reduced
  // motion.
  MotionEnvironment::instance().overrideReduceMotion(std::nullopt);
}

}  // namespace
