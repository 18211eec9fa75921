/*
 * Drives a real shell widget through its setters and mouse clicks, and checks geometry, colours
 * and reported indices. The fixture gives each test a fresh shell with destination 1 selected and
 * mode 0 in both controls, but no callbacks, so the rail and the capture control start out
 * disabled. showAt() has to run before anything that depends on layout, since the wide or narrow
 * form follows from the size. The shell only reports choices; the tests play the owner that hands
 * the new mode back.
 */
#include "shared/widgets/windows_desktop_shell.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/widgets/segmented_button.h"
#include "support/screenshot.h"

namespace {

class WindowsDesktopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theme::apply(*qApp);
    auto* page = new QLabel(QStringLiteral("页面"));
    page->setAlignment(Qt::AlignCenter);
    shell.setPage(page);
    shell.setSelectedIndex(1);
    shell.setRoutingIndex(0);
    shell.setCaptureIndex(0);
  }

  // Pending events run after show() so that the layout has settled before a test reads positions
  // or visibility. It can be called again on the same shell to switch its size.
  void showAt(QSize size) {
    shell.resize(size);
    shell.show();
    QApplication::processEvents();
  }

  QList<QAbstractButton*> railEntries() const {
    QList<QAbstractButton*> entries;
    for (QAbstractButton* button : shell.findChildren<QAbstractButton*>()) {
      // Rail entries are recognised by their height of 56 px. Hidden ones are skipped, so the
      // narrow layout yields an empty list. Callers index the result and so depend on
      // findChildren() returning the entries in display order.
      if (button->isVisible() && button->height() == 56) entries.append(button);
    }
    return entries;
  }

  // The first list labels the routing segments, the second the capture drop-down; the mode indices
  // in the tests are positions in these lists.
  WindowsDesktopShell shell{{QStringLiteral("智能"), QStringLiteral("全局")},
                            {QStringLiteral("系统代理"), QStringLiteral("TUN")}};
};

TEST_F(WindowsDesktopShellTest, ChoosesTheLayoutFromTheSpaceGiven) {
  // Wide needs 900 px of width and 540 px of height together: 899 x 800 fails on width alone, 900
  // x 539 on height alone, and exactly 900 x 540 passes. The cases resize one shell, so it also
  // has to switch back and forth.
  const std::pair<QSize, bool> cases[] = {
      {{899, 800}, false}, {{900, 540}, true}, {{900, 539}, false}, {{1280, 800}, true}};
  for (const auto& [size, wide] : cases) {
    showAt(size);
    EXPECT_EQ(shell.isWide(), wide) << size.width() << "x" << size.height();
  }
}

TEST_F(WindowsDesktopShellTest, WideLayoutHasTheBrandColumnRailAndModeControls) {
  // Controls without a callback are disabled, so empty callbacks are set to get the enabled look
  // into the picture.
  shell.setOnNavigate([](int) {});
  shell.setOnRoutingChosen([](int) {});
  shell.setOnCaptureChosen([](int) {});
  showAt({1280, 800});
  const QImage image = saveScreenshot(shell, QStringLiteral("shell_wide"));
  ASSERT_TRUE(shell.isWide());

  QLabel* brand = nullptr;
  for (QLabel* label : shell.findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("云帆 VPN")) brand = label;
  }
  ASSERT_NE(brand, nullptr);
  EXPECT_TRUE(brand->isVisible());
  EXPECT_EQ(brand->font().pixelSize(), 20);
  EXPECT_EQ(brand->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF33463F));

  const QList<QAbstractButton*> entries = railEntries();
  ASSERT_EQ(entries.size(), 4);
  const QStringList labels = {QStringLiteral("连接"), QStringLiteral("地区"),
                              QStringLiteral("套餐"), QStringLiteral("账号")};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i]->text(), labels[i]);

  // Background, the 1-px divider right of the 208-px column, the page beside it.
  EXPECT_EQ(image.pixel(100, 500), 0xFFF3F1E8u);
  EXPECT_EQ(image.pixel(208, 400), kLightColorScheme.outlineVariant);
  // The column covers x = 0 to 207 and the divider x = 208, so the page starts at 209.
  EXPECT_EQ(shell.page()->mapTo(&shell, QPoint(0, 0)), QPoint(209, 0));
  // The selected destination's indicator.
  const QPoint indicator = entries[1]->mapTo(&shell, QPoint(16, 28));
  // The probe lies 16 px into the entry at half its 56 px height. Entry 1 is used because SetUp()
  // selects index 1.
  EXPECT_EQ(image.pixel(indicator), kLightColorScheme.secondaryContainer);
  // The routing buttons sit at the bottom of the column.
  EXPECT_GT(shell.routingControl()->mapTo(&shell, QPoint(0, 0)).y(), 700);
}

TEST_F(WindowsDesktopShellTest, NarrowLayoutHasAOneLineModeBarAbove) {
  shell.setOnRoutingChosen([](int) {});
  showAt({899, 800});
  const QImage image = saveScreenshot(shell, QStringLiteral("shell_narrow"));
  ASSERT_FALSE(shell.isWide());
  EXPECT_TRUE(railEntries().isEmpty());
  // The mode bar takes the top 56 px, and with no column beside it the page starts at the left
  // edge.
  EXPECT_EQ(shell.page()->mapTo(&shell, QPoint(0, 0)), QPoint(0, 56));
  EXPECT_LT(shell.captureControl()->mapTo(&shell, QPoint(0, 0)).y(), 56);
  EXPECT_GT(shell.routingControl()->mapTo(&shell, QPoint(0, 0)).x(), 600);
  EXPECT_EQ(image.pixel(450, 28), kLightColorScheme.surface);
}

TEST_F(WindowsDesktopShellTest, NavigationReportsTheIndexAndIsDisabledWithoutCallback) {
  showAt({1280, 800});
  QList<QAbstractButton*> entries = railEntries();
  ASSERT_EQ(entries.size(), 4);
  for (QAbstractButton* entry : entries) EXPECT_FALSE(entry->isEnabled());

  std::vector<int> chosen;
  shell.setOnNavigate([&chosen](int index) { chosen.push_back(index); });
  // Index 1 is already selected by SetUp(), and a click on it is expected in the report like the
  // others.
  for (int i : {3, 0, 1}) QTest::mouseClick(entries[i], Qt::LeftButton);
  EXPECT_EQ(chosen, (std::vector<int>{3, 0, 1}));
}

TEST_F(WindowsDesktopShellTest, RoutingButtonsReportTheChosenModeOnlyWithCallback) {
  for (QSize size : {QSize(1280, 800), QSize(800, 600)}) {
    showAt(size);
    SegmentedButton* routing = shell.routingControl();
    ASSERT_TRUE(routing->isVisible());
    EXPECT_EQ(routing->labels(), (QStringList{QStringLiteral("智能"), QStringLiteral("全局")}));
    // On the second pass this also drops the callback of the first, whose captured vector has gone
    // out of scope.
    shell.setOnRoutingChosen(nullptr);
    EXPECT_FALSE(routing->isEnabled());
    QTest::mouseClick(routing, Qt::LeftButton, {}, routing->segmentRect(1).center());

    std::vector<int> chosen;
    shell.setOnRoutingChosen([&chosen](int index) { chosen.push_back(index); });
    EXPECT_TRUE(routing->isEnabled());
    QTest::mouseClick(routing, Qt::LeftButton, {}, routing->segmentRect(1).center());
    EXPECT_EQ(chosen, (std::vector{1}));
    // The owner decides; until it hands over the new mode the old one stays selected.
    EXPECT_EQ(routing->selectedIndex(), 0);
    shell.setRoutingIndex(1);
    EXPECT_EQ(routing->selectedIndex(), 1);
    QTest::mouseClick(routing, Qt::LeftButton, {}, routing->segmentRect(0).center());
    EXPECT_EQ(chosen, (std::vector{1, 0}));
    // Puts mode 0 back so that the pass in the other layout starts from the same selection.
    shell.setRoutingIndex(0);
  }
}

TEST_F(WindowsDesktopShellTest, CaptureDropDownReportsEveryChoiceEvenTheSelectedOne) {
  showAt({1280, 800});
  QComboBox* capture = shell.captureControl();
  EXPECT_FALSE(capture->isEnabled());
  EXPECT_EQ(capture->itemText(0), QStringLiteral("系统代理"));
  EXPECT_EQ(capture->itemText(1), QStringLiteral("TUN"));

  std::vector<int> chosen;
  shell.setOnCaptureChosen([&chosen](int index) { chosen.push_back(index); });
  EXPECT_TRUE(capture->isEnabled());
  // The signal is emitted directly, as picking an entry in the popup would do. Index 0 is already
  // current, so a shell listening for index changes would miss it and report only 1.
  emit capture->activated(0);
  emit capture->activated(1);
  EXPECT_EQ(chosen, (std::vector{0, 1}));
  // Emitting the signal does not move the combo box, so it stays at 0 until setCaptureIndex() is
  // called.
  EXPECT_EQ(capture->currentIndex(), 0);
  shell.setCaptureIndex(1);
  EXPECT_EQ(capture->currentIndex(), 1);
}

}  // namespace
