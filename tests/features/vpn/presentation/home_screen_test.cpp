// The home page against the development account service's catalogue.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QTest>

#include "devserver_process.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/vpn/presentation/home_screen.h"
#include "features/vpn/presentation/widgets/connect_orb.h"
#include "support/page_host.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

// Each test runs the page in host against its own development server. What the page reports
// through its callbacks is gathered in chosen, menus and renewals, and the page takes the time
// from now, so texts about days do not depend on the real date.
class HomeScreenTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    // If the server did not start, SetUp ends here and GoogleTest skips the test body.
    ASSERT_EQ(server.error().toStdString(), "");
    repository = std::make_unique<CountriesRepository>(server.baseUrl());
  }

  // The page gets a plain pointer to the repository, so a test that wants another one must replace
  // it before calling this. The clock is set before the inputs, so the membership text is worked
  // out from now.
  HomeScreen* home(HomeScreenInputs inputs) {
    auto* page = host.push(new HomeScreen(
        repository.get(), {.onRegionChosen = [this](CountrySummary c) { chosen.push_back(c); },
                           .onMenu = [this] { ++menus; },
                           .onRenew = [this] { ++renewals; }}));
    page->setClock([this] { return now; });
    page->setInputs(std::move(inputs));
    return page;
  }
  // Sends a real click, so whether the orb is enabled counts, unlike a direct call of
  // quickConnect().
  static void tapOrb(HomeScreen* page) {
    ConnectOrb& orb = page->orb();
    QTest::mouseClick(&orb, Qt::LeftButton, {}, orb.rect().center());
  }

  DevServerProcess server;
  std::unique_ptr<CountriesRepository> repository;
  // Declared after repository and so destroyed before it: the repository is still there while the
  // host and its page go away.
  PageHost host{{900, 640}};
  QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime);
  std::vector<CountrySummary> chosen;
  int menus = 0;
  int renewals = 0;
};

TEST_F(HomeScreenTest, HomeShowsTheRegionTheOrbAndAMembersFooter) {
  // 36 hours from now is a day and a half and must be shown as 2 days left, as a day that has
  // begun counts. The code " jp " has to be trimmed and matched without regard to case.
  auto* page =
      home({.membershipEnd = now.addSecs(36 * 3600), .preferredCode = QStringLiteral(" jp ")});
  // Read before the event loop has run, so the catalogue cannot have arrived yet: the page shows
  // its loading title and the orb is off.
  EXPECT_EQ(page->regionTitle(), QStringLiteral("加载中"));
  EXPECT_FALSE(page->orb().isEnabled());
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("日本"); }));
  EXPECT_EQ(page->nextConnectionNote(), QString());
  EXPECT_EQ(page->membershipText(), QStringLiteral("已订阅 · 剩 2 天"));
  EXPECT_EQ(page->orb().headline(), QStringLiteral("开启云帆"));
  shoot(host, QStringLiteral("home_member"));

  tapOrb(page);
  ASSERT_EQ(chosen.size(), 1u);
  // The callback gets the catalogue's entry with its own code, not the text of the preference as
  // it was passed in.
  EXPECT_EQ(chosen.front().code(), QStringLiteral("JP"));
  QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("menu")), Qt::LeftButton);
  QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("renew")), Qt::LeftButton);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(renewals, 1);

  // Connected through JP while the preference moved to US.
  page->setInputs({.membershipEnd = now.addDays(30),
                   .preferredCode = QStringLiteral("US"),
                   .connectedCode = QStringLiteral("JP"),
                   .tunnelState = TunnelState::connected});
  EXPECT_EQ(page->regionTitle(), QStringLiteral("当前连接：日本"));
  EXPECT_EQ(page->nextConnectionNote(), QStringLiteral("下次连接：美国 · 断开后重新连接生效"));
  EXPECT_EQ(page->orb().headline(), QStringLiteral("已抵彼岸"));
  shoot(host, QStringLiteral("home_connected"));

  // Busy: the headline shows, the orb cannot be tapped.
  page->setInputs({.preferredCode = QStringLiteral("US"),
                   .connectedCode = QStringLiteral("JP"),
                   .tunnelState = TunnelState::connecting,
                   .connectBusy = true});
  EXPECT_EQ(page->regionTitle(), QStringLiteral("正在连接：日本"));
  EXPECT_EQ(page->orb().headline(), QStringLiteral("起航中"));
  EXPECT_FALSE(page->orb().isEnabled());
  // Clicks the disabled orb; the check that chosen still has one entry comes after the next step
  // and covers both.
  tapOrb(page);
  // A quick connect under way makes the tap a no-op even when called directly.
  page->setInputs({.preferredCode = QStringLiteral("US"), .quickConnectUnderWay = true});
  EXPECT_FALSE(page->orb().isEnabled());
  // Goes past the orb's disabled state, so the page's own check has to stop it.
  page->quickConnect();
  EXPECT_EQ(chosen.size(), 1u);

  // Disconnecting names the connection, not "正在连接".
  page->setInputs({.preferredCode = QStringLiteral("US"),
                   .connectedCode = QStringLiteral("JP"),
                   .tunnelState = TunnelState::disconnecting});
  EXPECT_EQ(page->regionTitle(), QStringLiteral("当前连接：日本"));
}

TEST_F(HomeScreenTest, HomeFooterOfANonMember) {
  // With no preference at all the page settles on the same region that the unknown code ZZ gets
  // below.
  auto* page = home({});
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("香港"); }));
  EXPECT_EQ(page->membershipText(), QStringLiteral("未订阅"));
  shoot(host, QStringLiteral("home_non_member"));

  // With now at 14 December 2026, the footer must read 已到期 · 2026-12-13.
  const QDateTime yesterday = now.addDays(-1);
  page->setInputs({.membershipEnd = yesterday});
  EXPECT_EQ(page->membershipText(),
            QStringLiteral("已到期 · ") + yesterday.date().toString(QStringLiteral("yyyy-MM-dd")));
  // A preference the catalogue lacks falls back to its first entry on the home page.
  page->setInputs({.preferredCode = QStringLiteral("ZZ")});
  // Needs no wait, because the catalogue is already loaded and new inputs take effect at once.
  EXPECT_EQ(page->regionTitle(), QStringLiteral("香港"));
}

TEST_F(HomeScreenTest, AnUnreachableServiceIsShownWithARetryAndTheOrbSaysWhy) {
  const QString unreachable = QStringLiteral("无法连接云帆服务，请检查网络后重试。");
  // The account service is down: nothing listens on its port until it comes back below.
  const int port = DevServerProcess::FreePort();
  // Replaced before home() is called, since the page keeps working with the repository it is given
  // there.
  repository =
      std::make_unique<CountriesRepository>(QStringLiteral("http://127.0.0.1:%1").arg(port));
  auto* page = home({});
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("地区未加载"); }));
  // The pointer is used again after the retry, so the page must hide this widget and not delete
  // it.
  auto* error = page->findChild<QWidget*>(QStringLiteral("inlineError"));
  ASSERT_TRUE(error->isVisibleTo(page));
  // The full sentence is read from the tooltip, not from the text the label displays.
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("inlineErrorText"))->toolTip(), unreachable);
  shoot(host, QStringLiteral("home_unreachable"));

  // The orb cannot connect, and its tap says why instead of doing nothing.
  ASSERT_TRUE(page->orb().isEnabled());
  tapOrb(page);
  EXPECT_EQ(host.snackBarText(), unreachable);
  EXPECT_TRUE(chosen.empty());
  // Waits until the page is back in its failed state before the service starts, so that the click
  // on retry is what brings the region back.
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("地区未加载"); }));

  // Once the service answers again, the retry brings the region and a working orb back.
  const DevServerProcess back(":memory:", port);
  ASSERT_EQ(back.error().toStdString(), "");
  QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("retry")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("香港"); }));
  EXPECT_FALSE(error->isVisibleTo(page));
  tapOrb(page);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen.front().code(), QStringLiteral("HK"));
}

TEST_F(HomeScreenTest, StartsFromTheStoredRegion) {
  RegionPreferenceStore preferences(keychain);
  AwaitWithin(preferences.writeSelectedRegion(QStringLiteral("SG")));
  // A missing entry turns into an empty code, which does not name Singapore, so a lost write makes
  // the wait below fail.
  const QString stored = AwaitValue(preferences.readSelectedRegion()).value_or("");
  auto* homePage = home({.preferredCode = stored});
  // SG is not the region shown without a preference, so this title proves that the stored code was
  // used.
  ASSERT_TRUE(waitUntil([&] { return homePage->regionTitle() == QStringLiteral("新加坡"); }));
}

}  // namespace
}  // namespace yunfan::testing
