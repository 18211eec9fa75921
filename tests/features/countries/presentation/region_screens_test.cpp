// The home page and the region page against the development account service's catalogue.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "devserver_process.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/countries/presentation/country_row.h"
#include "features/countries/presentation/country_selection_screen.h"
#include "features/countries/presentation/home_values.h"
#include "features/vpn/presentation/home_screen.h"
#include "features/vpn/presentation/widgets/connect_orb.h"
#include "support/page_host.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

class RegionScreensTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    ASSERT_EQ(server.error().toStdString(), "");
    repository = std::make_unique<CountriesRepository>(server.baseUrl());
  }

  HomeScreen* home(HomeScreenInputs inputs) {
    auto* page = host.push(new HomeScreen(
        repository.get(), {.onRegionChosen = [this](CountrySummary c) { chosen.push_back(c); },
                           .onMenu = [this] { ++menus; },
                           .onRenew = [this] { ++renewals; }}));
    page->setClock([this] { return now; });
    page->setInputs(std::move(inputs));
    return page;
  }
  // A region page's actions that nothing here watches.
  static CountrySelectionScreen::Actions actions() {
    return {.onBack = [] {}, .onChosen = [](CountrySummary) {}};
  }
  static void tapOrb(HomeScreen* page) {
    ConnectOrb& orb = page->orb();
    QTest::mouseClick(&orb, Qt::LeftButton, {}, orb.rect().center());
  }
  static QList<CountryRow*> rows(QWidget* page) {
    QList<CountryRow*> visible;
    for (CountryRow* row : page->findChildren<CountryRow*>()) {
      if (row->isVisibleTo(page)) visible.push_back(row);
    }
    return visible;
  }
  static QStringList selectedCodes(QWidget* page) {
    QStringList codes;
    for (CountryRow* row : rows(page)) {
      if (row->isSelected()) codes.push_back(row->country().code());
    }
    return codes;
  }

  DevServerProcess server;
  std::unique_ptr<CountriesRepository> repository;
  PageHost host{{900, 640}};
  QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime);
  std::vector<CountrySummary> chosen;
  int menus = 0;
  int renewals = 0;
};

TEST_F(RegionScreensTest, HomeShowsTheRegionTheOrbAndAMembersFooter) {
  auto* page =
      home({.membershipEnd = now.addSecs(36 * 3600), .preferredCode = QStringLiteral(" jp ")});
  EXPECT_EQ(page->regionTitle(), QStringLiteral("加载中"));
  EXPECT_FALSE(page->orb().isEnabled());
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("日本"); }));
  EXPECT_EQ(page->nextConnectionNote(), QString());
  EXPECT_EQ(page->membershipText(), QStringLiteral("已订阅 · 剩 2 天"));
  EXPECT_EQ(page->orb().headline(), QStringLiteral("开启云帆"));
  shoot(host, QStringLiteral("home_member"));

  tapOrb(page);
  ASSERT_EQ(chosen.size(), 1u);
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
  tapOrb(page);
  // A quick connect under way makes the tap a no-op even when called directly.
  page->setInputs({.preferredCode = QStringLiteral("US"), .quickConnectUnderWay = true});
  EXPECT_FALSE(page->orb().isEnabled());
  page->quickConnect();
  EXPECT_EQ(chosen.size(), 1u);

  // Disconnecting names the connection, not "正在连接".
  page->setInputs({.preferredCode = QStringLiteral("US"),
                   .connectedCode = QStringLiteral("JP"),
                   .tunnelState = TunnelState::disconnecting});
  EXPECT_EQ(page->regionTitle(), QStringLiteral("当前连接：日本"));
}

TEST_F(RegionScreensTest, HomeFooterOfANonMember) {
  auto* page = home({});
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("香港"); }));
  EXPECT_EQ(page->membershipText(), QStringLiteral("未订阅"));
  shoot(host, QStringLiteral("home_non_member"));

  const QDateTime yesterday = now.addDays(-1);
  page->setInputs({.membershipEnd = yesterday});
  EXPECT_EQ(page->membershipText(),
            QStringLiteral("已到期 · ") + yesterday.date().toString(QStringLiteral("yyyy-MM-dd")));
  // A preference the catalogue lacks falls back to its first entry on the home page.
  page->setInputs({.preferredCode = QStringLiteral("ZZ")});
  EXPECT_EQ(page->regionTitle(), QStringLiteral("香港"));
}

TEST_F(RegionScreensTest, MembershipDaysAndSelectionRules) {
  struct Days {
    qint64 seconds;
    qint64 days;
  };
  for (const Days row : {Days{5, 1}, Days{0, 1}, Days{36 * 3600, 2}, Days{3 * 86400, 4},
                         Days{-1, 0}, Days{-86400, 0}}) {
    EXPECT_EQ(daysRemaining(now.addSecs(row.seconds), now), row.days) << row.seconds;
  }
  const QList<CountrySummary> usThenJapan = {{"US", "United States"}, {"JP", "Japan"}};
  struct Selection {
    QString preferred;
    std::optional<QString> home;
    bool rowMarked;
  };
  for (const Selection& row : {Selection{"HK", "US", false}, Selection{"jp", "JP", true},
                               Selection{" jp ", "JP", false}, Selection{"", "US", false}}) {
    const auto selection = selectedCountry(usThenJapan, row.preferred);
    EXPECT_EQ(selection ? std::optional(selection->code()) : std::nullopt, row.home)
        << row.preferred.toStdString();
    EXPECT_EQ(isPreferredRow(usThenJapan.back(), row.preferred), row.rowMarked)
        << row.preferred.toStdString();
  }
  EXPECT_FALSE(selectedCountry({}, "HK").has_value());
}

TEST_F(RegionScreensTest, AnEmptyCatalogueLeavesNoRegionAndAnUnusableOrb) {
  // Nothing listens there: the error-swallowing catalogue is empty.
  CountriesRepository unreachable(
      QStringLiteral("http://127.0.0.1:%1").arg(DevServerProcess::FreePort()));
  auto* page = host.push(new HomeScreen(
      &unreachable, {.onRegionChosen = [](CountrySummary) {}, .onMenu = [] {}, .onRenew = [] {}}));
  ASSERT_TRUE(waitUntil([&] { return page->regionTitle() == QStringLiteral("暂无地区"); }));
  EXPECT_FALSE(page->orb().isEnabled());
  page->quickConnect();

  auto* regions = host.push(new CountrySelectionScreen(&unreachable, "HK", actions()));
  ASSERT_TRUE(waitUntil([&] {
    auto* empty = regions->findChild<QWidget*>(QStringLiteral("empty"));
    return empty != nullptr && empty->isVisibleTo(regions);
  }));
  EXPECT_TRUE(rows(regions).isEmpty());
}

TEST_F(RegionScreensTest, AChosenRegionIsRememberedAndMarked) {
  RegionPreferenceStore preferences(keychain);
  int backs = 0;
  CountrySelectionScreen* page = nullptr;
  page = host.push(new CountrySelectionScreen(
      repository.get(), QStringLiteral("HK"),
      {.onBack = [&] { ++backs; },
       .onChosen =
           [&](CountrySummary country) {
             // What the signed-in flow does with a choice: store it and show it.
             AwaitWithin(preferences.writeSelectedRegion(country.code()));
             page->setPreferredCode(country.code());
           }}));
  ASSERT_TRUE(waitUntil([&] { return rows(page).size() == 6; }));
  EXPECT_EQ(selectedCodes(page), QStringList{QStringLiteral("HK")});
  EXPECT_EQ(rows(page).at(0)->name(), QStringLiteral("香港"));
  EXPECT_EQ(rows(page).at(5)->name(), QStringLiteral("英国"));
  shoot(host, QStringLiteral("region"));

  CountryRow* japan = rows(page).at(1);
  ASSERT_EQ(japan->country().code(), QStringLiteral("JP"));
  QTest::mouseClick(japan, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return selectedCodes(page) == QStringList{"JP"}; }));
  EXPECT_EQ(AwaitValue(preferences.readSelectedRegion()), std::optional<QString>("JP"));

  // The keyboard chooses too: focus a row, press Enter.
  CountryRow* singapore = rows(page).at(2);
  singapore->setFocus();
  QTest::keyClick(singapore, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return selectedCodes(page) == QStringList{"SG"}; }));
  EXPECT_EQ(AwaitValue(preferences.readSelectedRegion()), std::optional<QString>("SG"));

  // A new page and the home page start from the stored choice.
  const QString stored = AwaitValue(preferences.readSelectedRegion()).value_or("");
  auto* again = host.push(new CountrySelectionScreen(repository.get(), stored, actions()));
  ASSERT_TRUE(waitUntil([&] { return rows(again).size() == 6; }));
  EXPECT_EQ(selectedCodes(again), QStringList{"SG"});
  auto* homePage = home({.preferredCode = stored});
  ASSERT_TRUE(waitUntil([&] { return homePage->regionTitle() == QStringLiteral("新加坡"); }));

  // A code the catalogue lacks marks no row on the region page.
  again->setPreferredCode(QStringLiteral("XX"));
  EXPECT_TRUE(selectedCodes(again).isEmpty());

  // Back: the arrow and Esc.
  host.pop();
  host.pop();
  ASSERT_TRUE(waitUntil([&] { return host.top() == page; }));
  QTest::mouseClick(
      page->findChild<QWidget*>(QStringLiteral("topBar"))->findChild<QAbstractButton*>(),
      Qt::LeftButton);
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_EQ(backs, 2);
}

}  // namespace
}  // namespace yunfan::testing
