/*
 * Checks the look and behaviour of the theme by applying it to real widgets, grabbing them as
 * images and comparing single pixels and geometry with the colour scheme. The bundled icon font is
 * tested in a second run of this same binary, under a font configuration that hides the system's
 * copy. The tests of buttons, snack bars and the dialog scrim share a fixture that shows a fresh
 * page each time. Where a widget is expected to be gone, posted deletions are delivered by hand
 * before looking.
 */
#include "shared/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "shared/theme/dialog_scrim.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/theme/snack_bar.h"
#include "support/screenshot.h"

namespace {

TEST(LightColorScheme, MatchesTheRolesTheGeneratorPrinted) {
  // Printed by tools/theme/generate.mjs for the seed 0xFF0F766E.
  EXPECT_EQ(kSeedColor, 0xFF0F766Eu);
  const ColorScheme& s = kLightColorScheme;
  // Colours are 0xAARRGGBB, the layout of QRgb, so the tests below can compare a role with
  // image.pixel() directly.
  EXPECT_EQ(s.primary, 0xFF006A63u);
  EXPECT_EQ(s.onPrimary, 0xFFFFFFFFu);
  EXPECT_EQ(s.primaryContainer, 0xFF9DF2E7u);
  EXPECT_EQ(s.secondary, 0xFF4A6360u);
  EXPECT_EQ(s.secondaryContainer, 0xFFCCE8E4u);
  EXPECT_EQ(s.tertiary, 0xFF47617Au);
  EXPECT_EQ(s.error, 0xFFBA1A1Au);
  EXPECT_EQ(s.surface, 0xFFF4FBF8u);
  EXPECT_EQ(s.onSurface, 0xFF161D1Cu);
  EXPECT_EQ(s.outline, 0xFF6F7977u);
  EXPECT_EQ(s.inverseSurface, 0xFF2B3231u);
}

TEST(AppTheme, UsesNotoSansCjkScAndTheMaterialIconsFont) {
  theme::apply(*qApp);
  // QFontInfo reports the font that was really matched; QFont::family() would repeat the requested
  // name even where that font is not installed.
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(QFontInfo(theme::iconFont(24)).family(), QStringLiteral("Material Icons"));
  EXPECT_EQ(QFontInfo(theme::textFont(17, QFont::DemiBold, 4)).pixelSize(), 17);
  EXPECT_EQ(QApplication::palette().color(QPalette::Highlight),
            theme::color(kLightColorScheme.primary));
}

// Set only in the child's environment, this variable decides which of the two font tests runs.
// Without it the drawing test skips itself; with it the starting test does, so a child cannot
// start another child.
constexpr char kIconFontHidden[] = "YUNFAN_TEST_SYSTEM_ICON_FONT_HIDDEN";

// Runs in the child process that the next test starts, whose font configuration rejects the
// system's "Material Icons": the icons must then come from the font the program carries.
TEST(BundledIconFont, DrawsIconsWhenTheSystemCopyIsHidden) {
  if (qEnvironmentVariableIsEmpty(kIconFontHidden)) GTEST_SKIP() << "runs in a child process";
  // Without this check the test could pass on the system's copy and prove nothing about the
  // bundled one.
  ASSERT_FALSE(QFontDatabase::families().contains(QStringLiteral("Material Icons")))
      << "the font configuration should hide the system's copy";
  theme::apply(*qApp);
  const QFont font = theme::iconFont(24);
  EXPECT_EQ(QFontInfo(font).family().toStdString(), "Material Icons");
  const QFontMetrics metrics(font);
  for (const char16_t codePoint : {theme::icon::power, theme::icon::globe, theme::icon::receipt,
                                   theme::icon::person, theme::icon::arrowBack, theme::icon::menu,
                                   theme::icon::shield, theme::icon::arrowDropDown}) {
    // A matching family name does not prove that the glyphs are there, so each code point is
    // looked up in the font itself.
    EXPECT_TRUE(metrics.inFont(QChar(codePoint))) << std::hex << int(codePoint);
  }
}

TEST(BundledIconFont, IsUsedWhenTheSystemIconFontIsHidden) {
#ifdef _WIN32
  GTEST_SKIP() << "hiding a font takes a font configuration, which Windows does not use";
#endif
  if (!qEnvironmentVariableIsEmpty(kIconFontHidden)) GTEST_SKIP() << "already the child";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile configuration(folder.filePath(QStringLiteral("fonts.conf")));
  ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
  // The system's configuration is included first, so the text fonts stay available, and only the
  // family "Material Icons" is then rejected.
  configuration.write(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><pattern>
    <patelt name="family"><string>Material Icons</string></patelt>
  </pattern></rejectfont></selectfont>
</fontconfig>
)");
  // Closing flushes the file's buffer, so the child finds the whole configuration on disk.
  configuration.close();

  // Fontconfig loads its configuration once per process, and this one may already have done so,
  // hence a new process. The offscreen platform lets it run without a display.
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("FONTCONFIG_FILE"), configuration.fileName());
  environment.insert(QString::fromLatin1(kIconFontHidden), QStringLiteral("1"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  // Both output streams are joined so that a failure message can show everything the child
  // printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_filter=BundledIconFont.DrawsIconsWhenTheSystemCopyIsHidden")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // The exit code alone is not enough, since a skipped test also ends with 0. Requiring one passed
  // test also catches a rename after which the filter matches nothing.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test")) &&
              !output.contains(QStringLiteral("SKIPPED")))
      << output.toStdString();
}

// Shows a page with a button of each variant, a disabled one, a text field and a combo box. The
// layouts make the controls children of page, which deletes them, so the pointers here own
// nothing.
class ComponentStyles : public ::testing::Test {
 protected:
  void SetUp() override {
    theme::apply(*qApp);
    page.resize(420, 360);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    // No "variant" property is set here: the filled look is the default for a button.
    filled = new QPushButton(QStringLiteral("登录"));
    tonal = new QPushButton(QStringLiteral("续费"));
    tonal->setProperty("variant", theme::buttonVariant::tonal);
    outlined = new QPushButton(QStringLiteral("重试"));
    outlined->setProperty("variant", theme::buttonVariant::outlined);
    text = new QPushButton(QStringLiteral("忘记密码"));
    text->setProperty("variant", theme::buttonVariant::text);
    disabled = new QPushButton(QStringLiteral("已停用"));
    disabled->setEnabled(false);
    field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("邮箱"));
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("系统代理"), QStringLiteral("TUN")});
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {filled, tonal, outlined, text, disabled})
      buttons->addWidget(button);
    layout->addLayout(buttons);
    layout->addWidget(field);
    layout->addWidget(combo);
    layout->addStretch(1);
    page.show();
  }

  QWidget page;
  QPushButton* filled;
  QPushButton* tonal;
  QPushButton* outlined;
  QPushButton* text;
  QPushButton* disabled;
  QLineEdit* field;
};

TEST_F(ComponentStyles, ButtonsAndFieldsFollowMaterialShapesAndColours) {
  showSnackBar(&page, QStringLiteral("兑换成功"));
  // Lets the pending layout and show events run first; before that, positions and sizes are not
  // final.
  QApplication::processEvents();
  const QImage image = saveScreenshot(page, QStringLiteral("theme_components"));
  const ColorScheme& s = kLightColorScheme;
  EXPECT_EQ(filled->height(), 40);
  EXPECT_EQ(field->height(), 56);
  // Translates a point inside a widget to the window's coordinates, which are the image's as long
  // as one widget unit is one pixel.
  auto at = [&image](QWidget* widget, QPoint point) {
    return image.pixel(widget->mapTo(widget->window(), point));
  };
  // Inside the pill, left of the label; and the fully rounded corner stays unpainted.
  EXPECT_EQ(at(filled, QPoint(8, 20)), s.primary);
  EXPECT_NE(at(filled, QPoint(1, 1)), s.primary);
  EXPECT_EQ(at(tonal, QPoint(8, 20)), s.secondaryContainer);
  // The outline is read at the middle of the top edge, because the rounded corners leave the ends
  // of row 0 unpainted.
  EXPECT_EQ(at(outlined, QPoint(outlined->width() / 2, 0)), s.outline);
  // The snack bar sits at the bottom on the inverse surface.
  const QWidget* bar = page.findChild<QWidget*>(QStringLiteral("SnackBar"));
  ASSERT_NE(bar, nullptr);
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1: on a page 360 high, a
  // margin of 16 puts it at 343.
  EXPECT_EQ(bar->geometry().bottom(), page.height() - 16 - 1);
  EXPECT_EQ(image.pixel(bar->geometry().topLeft() + QPoint(8, 8)), s.inverseSurface);
  EXPECT_EQ(bar->findChild<QLabel*>()->text(), QStringLiteral("兑换成功"));
}

TEST(DialogStyle, DialogsSitOnTheHighSurfaceWithTextButtonActions) {
  theme::apply(*qApp);
  QMessageBox dialog;
  dialog.setWindowTitle(QStringLiteral("退出登录"));
  dialog.setText(QStringLiteral("确定要退出登录吗？"));
  QPushButton* confirm = dialog.addButton(QStringLiteral("退出"), QMessageBox::AcceptRole);
  dialog.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  dialog.show();
  QApplication::processEvents();
  const QImage image = saveScreenshot(dialog, QStringLiteral("theme_dialog"));
  // A point near the corner, away from the text and buttons, shows the plain dialog surface.
  EXPECT_EQ(image.pixel(4, 4), kLightColorScheme.surfaceContainerHigh);
  // Actions are text buttons: the button's own area shows the dialog's surface.
  EXPECT_EQ(image.pixel(confirm->mapTo(&dialog, QPoint(3, 20))),
            kLightColorScheme.surfaceContainerHigh);
  EXPECT_EQ(confirm->height(), 40);
}

TEST_F(ComponentStyles, ASnackBarActionRunsOnceAndClosesItsNotice) {
  int runs = 0;
  showSnackBar(&page, QStringLiteral("TUN 服务不可用。"), std::chrono::milliseconds(5000),
               {QStringLiteral("改用系统代理"), [&runs] { ++runs; }});
  QApplication::processEvents();
  auto* button = page.findChild<QPushButton*>(QStringLiteral("SnackBarAction"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("改用系统代理"));
  const QImage image = saveScreenshot(page, QStringLiteral("theme_snack_bar_action"));
  // The action reads as a light text button on the dark notice.
  EXPECT_EQ(image.pixel(button->mapTo(&page, QPoint(2, button->height() / 2))),
            kLightColorScheme.inverseSurface);
  QTest::mouseClick(button, Qt::LeftButton);
  // A widget released with deleteLater stays a child of its page until its DeferredDelete event is
  // delivered, and processEvents() leaves those events alone when called outside an event loop.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(page.findChildren<QWidget*>(QStringLiteral("SnackBar")).isEmpty());
}

TEST_F(ComponentStyles, SnackBarReplacesTheLastNoticeAndGoesAwayByItself) {
  showSnackBar(&page, QStringLiteral("第一条"), std::chrono::milliseconds(5000));
  // The first notice has 5000 ms to live, so finding a single bar right after this call shows that
  // it was replaced and did not merely expire.
  showSnackBar(&page, QStringLiteral("第二条"), std::chrono::milliseconds(100));
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto bars = page.findChildren<QWidget*>(QStringLiteral("SnackBar"));
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(bars.front()->findChild<QLabel*>()->text(), QStringLiteral("第二条"));
  // qWaitFor runs the event loop so that the notice's 100 ms can pass. Its limit of 2000 ms is
  // well below the first notice's 5000.
  EXPECT_TRUE(QTest::qWaitFor(
      [this] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.findChildren<QWidget*>(QStringLiteral("SnackBar")).isEmpty();
      },
      2000));
}

TEST_F(ComponentStyles, ANoticeGoesWithItsPageAndKeepsClearOfFooterLinks) {
  // A page inside the window with a footer link along the window's bottom edge.
  auto* subPage = new QWidget(&page);
  subPage->setGeometry(page.rect());
  auto* footer = new QPushButton(QStringLiteral("检查更新"), subPage);
  // On a page 360 high the footer starts at row 320. A notice in the usual place, ending at row
  // 343, would cover it, so the checks below want it to end at row 312 or higher up.
  footer->setGeometry(0, page.height() - 40, page.width(), 32);
  keepClearOfNotices(footer);
  subPage->show();
  QWidget* notice = showSnackBar(subPage, QStringLiteral("已是最新版本"));
  QApplication::processEvents();
  ASSERT_NE(notice, nullptr);
  EXPECT_LE(notice->geometry().bottom(), footer->geometry().top() - 8);
  EXPECT_FALSE(notice->geometry().intersects(footer->geometry()));
  saveScreenshot(page, QStringLiteral("theme_snack_bar_over_footer"));

  // The user moves to another page: the notice does not follow.
  QPointer<QWidget> watched(notice);
  subPage->hide();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
  // Shown for the whole window, a notice outlives a page being hidden and waits for its action.
  subPage->show();
  watched = showSnackBar(&page, QStringLiteral("无法打开浏览器，请复制官网地址后访问"),
                         kUntilActedOn, {QStringLiteral("复制地址"), [] {}});
  subPage->hide();
  // qWait runs the event loop, so a timer that wrongly closed this notice would get the chance to
  // fire.
  QTest::qWait(4500);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(watched.isNull());
}

TEST_F(ComponentStyles, AnOpenDialogDimsTheWindowUntilItCloses) {
  QApplication::processEvents();
  // The same spot is sampled before and after. grab() draws the page with its children, so a scrim
  // inside it counts, while the dialog is a window of its own and stays out of the picture.
  const QRgb before = page.grab().toImage().pixel(200, 300);
  auto* dialog = new QDialog(&page);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, unlike exec(), so the test can go on while the dialog is up.
  dialog->open();
  dimWindowBehind(dialog);
  QApplication::processEvents();
  auto* scrim = page.findChild<QWidget*>(QStringLiteral("DialogScrim"));
  ASSERT_NE(scrim, nullptr);
  EXPECT_EQ(scrim->geometry(), page.rect());
  const QRgb dimmed = page.grab().toImage().pixel(200, 300);
  // qGray runs from 0 to 255: a spot at 248 must fall below 208 to count as dimmed.
  EXPECT_LT(qGray(dimmed), qGray(before) - 40) << std::hex << before << " " << dimmed;
  // The scrim must follow the window's size while the dialog is open.
  page.resize(500, 400);
  QApplication::processEvents();
  EXPECT_EQ(scrim->geometry(), page.rect());
  dialog->reject();
  // The first pass deletes the dialog, which WA_DeleteOnClose releases on closing, so the pointer
  // must not be used afterwards. The second pass picks up deletions posted in the course of the
  // first.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("DialogScrim")), nullptr);
}

}  // namespace
