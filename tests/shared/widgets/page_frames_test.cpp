/*
 * Lays out the two page frames, a top bar with a back arrow and a scaffold with a title bar, at
 * fixed window sizes and checks the resulting positions, fonts and colours. Each test applies the
 * theme, shows its window and lets pending events run before measuring, since the layouts settle
 * only then.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/widgets/app_scaffold.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/shanshui_background.h"
#include "support/screenshot.h"

namespace {

// Looks for one pixel of exactly this colour. Smoothed glyph edges blend with the background, so
// only fully covered pixels match. The area's last row and column are included, and it must lie
// within the image.
bool containsColour(const QImage& image, const QRect& area, QRgb colour) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) == colour) return true;
    }
  }
  return false;
}

TEST(InkTopBar, CentresTheTitleBetweenTheBackArrowAndAnEqualGap) {
  theme::apply(*qApp);
  ShanshuiBackground page(/*active=*/false);
  page.resize(480, 200);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(0, 0, 0, 0);
  int backs = 0;
  auto* bar = new InkTopBar(QStringLiteral("变更国家和地区"), [&backs] { ++backs; });
  layout->addWidget(bar);
  layout->addStretch(1);
  page.show();
  QApplication::processEvents();
  const QImage image = saveScreenshot(page, QStringLiteral("ink_top_bar"));

  EXPECT_EQ(bar->height(), 56);
  EXPECT_EQ(bar->title(), QStringLiteral("变更国家和地区"));
  auto* title = bar->findChild<QLabel*>();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font().pixelSize(), 17);
  EXPECT_EQ(title->font().weight(), QFont::DemiBold);
  EXPECT_EQ(title->font().letterSpacing(), 4);
  // QRectF keeps half pixels that QRect::center() would round away; a bar 480 wide needs the
  // centre at 240.
  EXPECT_DOUBLE_EQ(QRectF(title->geometry()).center().x(), bar->width() / 2.0);
  // Title and back arrow in their ink colour.
  EXPECT_TRUE(containsColour(image, title->geometry(), 0xFF33463F));
  EXPECT_TRUE(containsColour(image, QRect(10, 10, 28, 28), 0xFF33463F));

  auto* back = bar->findChild<IconButton*>();
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(backs, 1);
  // Without a handler the arrow must be disabled, not merely do nothing.
  bar->setOnBack(nullptr);
  EXPECT_FALSE(back->isEnabled());
}

TEST(AppScaffold, FramesTheBodyUnderATitleBarWithAMarginOf24) {
  theme::apply(*qApp);
  AppScaffold scaffold(QStringLiteral("登录"));
  scaffold.resize(420, 320);
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addWidget(new QPushButton(QStringLiteral("登录")));
  bodyLayout->addStretch(1);
  scaffold.setBody(body);
  scaffold.show();
  QApplication::processEvents();
  const QPoint bodyAt = body->mapTo(&scaffold, QPoint(0, 0));
  // The title bar takes 64 and the margin 24, so the body starts at row 88. In a window of 420 by
  // 320 that leaves it 372 by 208.
  EXPECT_EQ(bodyAt, QPoint(24, 64 + 24));
  EXPECT_EQ(body->width(), 420 - 48);
  EXPECT_EQ(scaffold.height() - (bodyAt.y() + body->height()), 24);
  EXPECT_EQ(scaffold.title(), QStringLiteral("登录"));

  auto* title = scaffold.findChild<QLabel*>();
  // Measured before the leading button exists, as the base for the shift checked below.
  const int titleXWithout = title->mapTo(&scaffold, QPoint(0, 0)).x();
  auto* leading = new IconButton(theme::icon::arrowBack, 24, QColor(Qt::black));
  scaffold.setLeading(leading);
  QApplication::processEvents();
  EXPECT_GT(title->mapTo(&scaffold, QPoint(0, 0)).x(), titleXWithout + 40);
  saveScreenshot(scaffold, QStringLiteral("app_scaffold"));
}

}  // namespace
