/*
 * Drives the account page the way a user does, clicking its buttons and reading its visible text,
 * and checks the helpers that turn an address and an end date into that text. The fixture's
 * actions append a word to `taps`, so comparing that list proves which callbacks ran and in what
 * order. The sign-out test replaces one action with a request to a dev server, which lets it show
 * that the token is dead afterwards. A page is shown before its widgets are checked, because Qt
 * reports children of a hidden window as not visible.
 */
#include "features/account/presentation/account_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "features/account/presentation/member_identity.h"
#include "features/devserver_process.h"
#include "features/screen_test_support.h"
#include "support/screenshot.h"

namespace yunfan::testing {
namespace {

// Both helpers trim the address, but only the number ignores letter case: an account keeps one
// number however it is typed, while the name keeps the typed capitals.
TEST(MemberIdentity, NamesAndNumbersFollowTheAddress) {
  using MemberIdentity::displayName;
  using MemberIdentity::memberId;
  EXPECT_EQ(memberId(QStringLiteral("  Sailor@Example.COM ")),
            memberId(QStringLiteral("sailor@example.com")));
  EXPECT_EQ(displayName(QStringLiteral("  Sailor@Example.COM ")), QStringLiteral("Sailor"));
  EXPECT_EQ(displayName(QStringLiteral("sailor@example.com")), QStringLiteral("sailor"));
  // Nothing stands before the @ after trimming, so the whole trimmed address serves as the name.
  EXPECT_EQ(displayName(QStringLiteral(" @example.com ")), QStringLiteral("@example.com"));
  EXPECT_EQ(displayName(QStringLiteral("   ")), QStringLiteral("hj2604"));
  EXPECT_EQ(displayName(std::nullopt), QStringLiteral("hj2604"));
  // An empty address hashes to 0, which leaves just the offset of 100000000.
  EXPECT_EQ(memberId(QString()), QStringLiteral("100000000"));
  // "a" is 97: (97 mod 900000000) + 100000000.
  EXPECT_EQ(memberId(QStringLiteral("a")), QStringLiteral("100000097"));
  // Long addresses wrap around 32 bits and stay nine digits.
  const QString id = memberId(QStringLiteral("a.very.long.address.for.wrapping@example.com"));
  // The remainder lies between 0 and 899999999, so adding the offset gives 100000000 to 999999999.
  EXPECT_EQ(id.size(), 9);
  // An absent address is not the same as an empty one: it is numbered as the text "vpn-client".
  EXPECT_EQ(memberId(std::nullopt), memberId(QStringLiteral("vpn-client")));
  EXPECT_FALSE(MemberIdentity::isSignedIn(QStringLiteral("  ")));
  EXPECT_TRUE(MemberIdentity::isSignedIn(QStringLiteral("a@b.c")));
}

TEST(MemberIdentity, MembershipIsActiveUntilItsEnd) {
  // One reading of the clock serves both sides of the comparison, so a slow run cannot change the
  // one-second margin below.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto none = MemberIdentity::subscriptionInfo(std::nullopt, now);
  EXPECT_EQ(none.label, QStringLiteral("未订阅"));
  EXPECT_EQ(none.endLine, QStringLiteral("订阅到期时间：暂无"));
  EXPECT_FALSE(none.active);
  const auto lapsed = MemberIdentity::subscriptionInfo(now.addSecs(-1), now);
  EXPECT_EQ(lapsed.label, QStringLiteral("已到期"));
  EXPECT_FALSE(lapsed.active);
  const QDateTime end(QDate(2026, 1, 5), QTime(9, 3, 7), Qt::LocalTime);
  // The clock passed in is one minute before the end, so this case stays active whatever the real
  // date is. The end is in local time and comes back with the same digits, padded to two places.
  const auto active = MemberIdentity::subscriptionInfo(end, end.addSecs(-60));
  EXPECT_EQ(active.label, QStringLiteral("已订阅"));
  EXPECT_EQ(active.endLine, QStringLiteral("订阅到期时间：2026-01-05 09:03:07"));
  EXPECT_TRUE(active.active);
}

class AccountScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { prepareScreenTest(); }

  // Fields not set here keep their defaults, so a test that needs the version row fills `version`
  // itself.
  static AccountScreen::Inputs inputs(std::optional<QString> email, std::optional<QDateTime> end) {
    AccountScreen::Inputs result;
    result.email = std::move(email);
    result.membershipEnd = std::move(end);
    return result;
  }

  // Every action notes its tap.
  AccountScreen::Actions actions() {
    // The lambdas capture the fixture, so a page must not outlive it; pages here are locals of the
    // test body and go first.
    return {
        .onLogout = [this] { taps << QStringLiteral("logout"); },
        .onRegion = [this] { taps << QStringLiteral("region"); },
        .onRedeem = [this] { taps << QStringLiteral("redeem"); },
        .onRenew = [this] { taps << QStringLiteral("renew"); },
        .onBack = [this] { taps << QStringLiteral("back"); },
        .onDevices = [this] { taps << QStringLiteral("devices"); },
        .loginHeader = [this]() -> QWidget* {
          // Notes that the page asked for the sign-in card. A signed-in page leaves no such entry.
          taps << QStringLiteral("login header");
          auto* header = new QLabel(QStringLiteral("登录卡片"));
          header->setObjectName(QStringLiteral("LoginHeader"));
          return header;
        },
    };
  }

  QStringList taps;
};

// Searches the application's top-level windows, since the dialog is one of its own. The visibility
// test makes a dismissed dialog that is not yet deleted count as gone; null means none is open.
QDialog* logoutDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible() &&
        dialog->windowTitle() == QStringLiteral("确认退出当前账号？")) {
      return dialog;
    }
  }
  return nullptr;
}

TEST_F(AccountScreenTest, SignsOutOnlyAfterConfirmingAndTheServiceForgetsTheSession) {
  DevServerProcess server;
  const auto account = server.registerAccount("Member.One@example.com");
  const QDateTime end =
      QDateTime::fromString(QString::fromStdString(server.membershipEnd(account)), Qt::ISODate);
  ASSERT_TRUE(end.isValid());
  AccountScreen::Inputs in = inputs(QStringLiteral("Member.One@example.com"), end);
  // Holds the status of the logout call and stays 0 until that call has run, so it shows both
  // whether it ran and how it ended.
  int revoked = 0;
  AccountScreen::Actions act = actions();
  act.onLogout = [&] {
    // The flow's sign-out revokes the session at the service.
    revoked = server.call("POST", "/api/v1/auth/logout", std::nullopt, account.accessToken).status;
  };
  in.version = {.enabled = true,
                .versionName = QStringLiteral("0.1.0"),
                .checking = false,
                .onCheck = [&](QWidget*) { taps << QStringLiteral("check"); }};
  AccountScreen page(in, act);
  // The room the desktop shell leaves the page in the default 1280 × 720 window.
  page.resize(1280 - 208 - 1, 720);
  page.show();
  // Lets the layout settle at 1071 × 720 before the scroll range is read; a maximum above 0 would
  // mean that content lies outside the view.
  QApplication::processEvents();
  EXPECT_EQ(page.findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0)
      << "the whole page fits without scrolling";
  EXPECT_TRUE(showsText(page, QStringLiteral("Member.One")));
  EXPECT_TRUE(showsText(page, QStringLiteral("ID · ") + MemberIdentity::memberId(QStringLiteral(
                                                            "member.one@example.com"))));
  EXPECT_TRUE(showsText(page, QStringLiteral("已订阅")));
  EXPECT_TRUE(
      showsText(page, QStringLiteral("订阅到期时间：") + MemberIdentity::formatExpiration(end)));
  EXPECT_TRUE(showsText(page, QStringLiteral("当前版本 0.1.0")));
  for (const char* item : {"变更国家和地区", "兑换券", "设备管理", "退出登录"}) {
    EXPECT_NE(visibleButton(page, QString::fromUtf8(item)), nullptr) << item;
  }
  EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("RenewButton"))->height(), 56);
  QTest::qWait(50);
  saveScreenshot(page, QStringLiteral("account"));

  visibleButton(page, QStringLiteral("设备管理"))->click();
  visibleButton(page, QStringLiteral("续费会员"))->click();
  visibleButton(page, QStringLiteral("检查更新"))->click();
  QTest::keyClick(&page, Qt::Key_Escape);
  EXPECT_EQ(taps, (QStringList{"devices", "renew", "check", "back"}));

  // Cancelling leaves everything as it was.
  visibleButton(page, QStringLiteral("退出登录"))->click();
  // The dialog is found right after click() returns, so the page must open it without blocking.
  // With exec() this line would wait until the dialog closed.
  QDialog* dialog = logoutDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("ConfirmDialogText"))->text(),
            QStringLiteral("退出后会隐藏用户名和订阅信息，需要重新登录后才能继续使用会员功能。"));
  saveScreenshot(*dialog, QStringLiteral("account-sign-out"));
  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_TRUE(eventually([&] { return logoutDialog() == nullptr; }));
  EXPECT_EQ(revoked, 0);

  // Confirmed: the sign-out runs once and the service no longer knows the token.
  visibleButton(page, QStringLiteral("退出登录"))->click();
  // Looked up again, because the earlier pointer belongs to the dismissed dialog.
  dialog = logoutDialog();
  ASSERT_NE(dialog, nullptr);
  visibleButton(*dialog, QStringLiteral("确认退出"))->click();
  ASSERT_TRUE(eventually([&] { return revoked != 0; }));
  EXPECT_EQ(revoked, 204);
  EXPECT_EQ(server.call("GET", "/api/v1/me", std::nullopt, account.accessToken).status, 401);
}

TEST_F(AccountScreenTest, RowsWhoseWorkIsUnderWayShowItAndTakeNoSecondTap) {
  AccountScreen page(inputs(QStringLiteral("member@example.com"), std::nullopt), actions());
  page.resize(640, 900);
  page.show();
  // A missing ring and a hidden one both count as not busy.
  const auto ring = [&page](const char* row) {
    auto* ringWidget = visibleButton(page, QString::fromUtf8(row))
                           ->findChild<QWidget*>(QStringLiteral("MenuItemBusy"));
    return ringWidget != nullptr && ringWidget->isVisible();
  };
  page.setActivity({.checkingRegion = true, .signingOut = true});
  EXPECT_TRUE(ring("变更国家和地区"));
  EXPECT_TRUE(ring("退出登录"));
  EXPECT_FALSE(ring("兑换券"));
  saveScreenshot(page, QStringLiteral("account-busy"));
  visibleButton(page, QStringLiteral("变更国家和地区"))->click();
  visibleButton(page, QStringLiteral("退出登录"))->click();
  // The busy sign-out row must not even ask for confirmation; `taps` alone would not reveal an
  // open dialog.
  EXPECT_EQ(logoutDialog(), nullptr);
  EXPECT_TRUE(taps.isEmpty()) << taps.join(u',').toStdString();

  // An empty activity clears both flags, and the same row takes taps again.
  page.setActivity({});
  EXPECT_FALSE(ring("变更国家和地区"));
  visibleButton(page, QStringLiteral("变更国家和地区"))->click();
  EXPECT_EQ(taps, QStringList{QStringLiteral("region")});
}

TEST_F(AccountScreenTest, BlanksCountAsSignedOutAndShowTheSignInCard) {
  AccountScreen::Inputs in = inputs(QStringLiteral("   "), std::nullopt);
  AccountScreen page(in, actions());
  page.resize(640, 900);
  page.show();
  EXPECT_FALSE(page.isSignedIn());
  EXPECT_TRUE(showsText(page, QStringLiteral("登录卡片")));
  // The member header must be absent, not merely hidden.
  EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("MemberHeader")), nullptr);
  EXPECT_NE(visibleButton(page, QStringLiteral("兑换券")), nullptr);
  EXPECT_EQ(visibleButton(page, QStringLiteral("设备管理")), nullptr);
  EXPECT_EQ(visibleButton(page, QStringLiteral("退出登录")), nullptr);
  EXPECT_EQ(visibleButton(page, QStringLiteral("续费会员")), nullptr);
  // Without an update gate only the product name shows.
  EXPECT_TRUE(showsText(page, QStringLiteral("云帆 VPN")));
  EXPECT_EQ(visibleButton(page, QStringLiteral("检查更新")), nullptr);
  visibleButton(page, QStringLiteral("变更国家和地区"))->click();
  // The card was requested once, before the click on the region row.
  EXPECT_EQ(taps, (QStringList{"login header", "region"}));

  // A running check: the button says so and cannot be pressed.
  page.setVersionState(
      {.enabled = true, .versionName = std::nullopt, .checking = true, .onCheck = [&](QWidget*) {
         taps << QStringLiteral("check");
       }});
  // With no version name the product name fills its place in the line.
  EXPECT_TRUE(showsText(page, QStringLiteral("当前版本 云帆 VPN")));
  QAbstractButton* checking = visibleButton(page, QStringLiteral("正在检查…"));
  ASSERT_NE(checking, nullptr);
  EXPECT_FALSE(checking->isEnabled());
}

// One second past the end is enough, with the page comparing against the real clock.
TEST_F(AccountScreenTest, ALapsedMembershipShowsAsExpired) {
  AccountScreen page(
      inputs(QStringLiteral("late@example.com"), QDateTime::currentDateTimeUtc().addSecs(-1)),
      actions());
  page.show();
  EXPECT_TRUE(showsText(page, QStringLiteral("已到期")));
  EXPECT_FALSE(showsText(page, QStringLiteral("已订阅")));
}

}  // namespace
}  // namespace yunfan::testing
