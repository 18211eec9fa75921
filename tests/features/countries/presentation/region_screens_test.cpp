// The region page and the values it shares with the home page, against the development account
// service's catalogue.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "devserver_process.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/countries/presentation/country_row.h"
#include "features/countries/presentation/country_selection_screen.h"
#include "features/countries/presentation/home_values.h"
#include "support/page_host.h"
#include "support/scripted_http_server.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

// Gives each test its own development account service and a repository that reads from it.
// Membership days are counted from the fixed moment in now, so the results do not depend on when
// the test runs.
class RegionScreensTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    // A fatal failure in SetUp also keeps the test body from running, so no test goes on with a
    // null repository.
    ASSERT_EQ(server.error().toStdString(), "");
    repository = std::make_unique<CountriesRepository>(server.baseUrl());
  }

  // A region page's actions that nothing here watches.
  static CountrySelectionScreen::Actions actions() {
    return {.onBack = [] {}, .onChosen = [](CountrySummary) {}};
  }
  static QList<CountryRow*> rows(QWidget* page) {
    QList<CountryRow*> visible;
    // findChildren searches the whole widget tree and returns hidden rows too. isVisibleTo asks
    // only about the widgets between the row and the page, so the filter also works when the page
    // itself is not on screen.
    for (CountryRow* row : page->findChildren<CountryRow*>()) {
      if (row->isVisibleTo(page)) visible.push_back(row);
    }
    return visible;
  }
  // Returns the codes of all marked rows in row order. Comparing the result with a one-item list
  // therefore also proves that no other row is marked.
  static QStringList selectedCodes(QWidget* page) {
    QStringList codes;
    for (CountryRow* row : rows(page)) {
      if (row->isSelected()) codes.push_back(row->country().code());
    }
    return codes;
  }

  DevServerProcess server;
  std::unique_ptr<CountriesRepository> repository;
  // Declared after the repository and the server, so it is destroyed before them; the pages pushed
  // into it were given a pointer to the repository.
  PageHost host{{900, 640}};
  QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime);
};

TEST_F(RegionScreensTest, MembershipDaysAndSelectionRules) {
  struct Days {
    qint64 seconds;
    qint64 days;
  };
  // The expected values fit whole days left plus one: 36 hours gives 1 + 1 = 2, and exactly three
  // days gives 3 + 1 = 4. An end at this very moment still counts as 1, but one second past it
  // gives 0.
  for (const Days row : {Days{5, 1}, Days{0, 1}, Days{36 * 3600, 2}, Days{3 * 86400, 4},
                         Days{-1, 0}, Days{-86400, 0}}) {
    EXPECT_EQ(daysRemaining(now.addSecs(row.seconds), now), row.days) << row.seconds;
  }
  const QList<CountrySummary> usThenJapan = {{"US", "United States"}, {"JP", "Japan"}};
  // home is the code selectedCountry should pick, and rowMarked tells whether Japan's row should
  // carry the mark for the same preference.
  struct Selection {
    QString preferred;
    std::optional<QString> home;
    bool rowMarked;
  };
  // HK is not in this catalogue, so the home page falls back to the first country, US, and no mark
  // is set. Case is ignored by both functions, but surrounding spaces only by selectedCountry: "
  // jp " picks JP and still leaves its row unmarked.
  for (const Selection& row : {Selection{"HK", "US", false}, Selection{"jp", "JP", true},
                               Selection{" jp ", "JP", false}, Selection{"", "US", false}}) {
    const auto selection = selectedCountry(usThenJapan, row.preferred);
    EXPECT_EQ(selection ? std::optional(selection->code()) : std::nullopt, row.home)
        << row.preferred.toStdString();
    EXPECT_EQ(isPreferredRow(usThenJapan.back(), row.preferred), row.rowMarked)
        << row.preferred.toStdString();
  }
  // With no countries there is no first one to fall back to, so the result is empty.
  EXPECT_FALSE(selectedCountry({}, "HK").has_value());
}

TEST_F(RegionScreensTest, AnUnreachableServiceIsShownWithARetryNotAsAnEmptyCatalogue) {
  // The account service is down: nothing listens on its port until it comes back below.
  const int port = DevServerProcess::FreePort();
  // The port number is fixed here and used again for the server started below, so the address this
  // repository already holds begins to answer.
  CountriesRepository unreachable(QStringLiteral("http://127.0.0.1:%1").arg(port));
  auto* regions = host.push(new CountrySelectionScreen(&unreachable, "HK", actions()));
  auto* error = regions->findChild<QWidget*>(QStringLiteral("error"));
  ASSERT_TRUE(waitUntil([&] { return error->isVisibleTo(regions); }));
  // The error and empty views are separate widgets. A failed load must not look like a catalogue
  // that was read and had no regions.
  EXPECT_FALSE(regions->findChild<QWidget*>(QStringLiteral("empty"))->isVisibleTo(regions));
  EXPECT_EQ(error->findChild<QLabel*>()->text(),
            QStringLiteral("无法连接云帆服务，请检查网络后重试。"));
  shoot(host, QStringLiteral("regions_unreachable"));

  const DevServerProcess back(":memory:", port);
  ASSERT_EQ(back.error().toStdString(), "");
  QTest::mouseClick(error->findChild<QPushButton*>(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return rows(regions).size() > 1; }));
  EXPECT_FALSE(error->isVisibleTo(regions));
}

TEST_F(RegionScreensTest, AnEmptyCatalogueListsNoRegionUntilARefreshFindsOne) {
  ScriptedHttpServer empty;
  empty.script("GET", "/api/v1/countries", {.body = R"({"data":[]})"});
  CountriesRepository repositoryWithoutRegions(empty.baseUrl());
  auto* regions = host.push(new CountrySelectionScreen(&repositoryWithoutRegions, "HK", actions()));
  // The label is looked up on each poll and a missing one counts as not shown yet, so the wait
  // does not need it to exist from the start.
  ASSERT_TRUE(waitUntil([&] {
    auto* label = regions->findChild<QWidget*>(QStringLiteral("empty"));
    return label != nullptr && label->isVisibleTo(regions);
  }));
  EXPECT_TRUE(rows(regions).isEmpty());

  // The top bar's refresh, the desktop's stand-in for pulling the list down, reads it again.
  empty.script("GET", "/api/v1/countries", {.body = R"({"data":[{"code":"JP","name":"Japan"}]})"});
  auto* refresh = regions->findChild<QAbstractButton*>(QStringLiteral("refresh"));
  ASSERT_TRUE(refresh != nullptr && refresh->isVisibleTo(regions));
  QTest::mouseClick(refresh, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return rows(regions).size() == 1; }));
  shoot(host, QStringLiteral("regions_refreshed"));
}

TEST_F(RegionScreensTest, AChosenRegionIsRememberedAndMarked) {
  RegionPreferenceStore preferences(keychain);
  int backs = 0;
  // Declared before the push because onChosen captures it by reference; by the time a row is
  // chosen it points at the page.
  CountrySelectionScreen* page = nullptr;
  page = host.push(new CountrySelectionScreen(
      repository.get(), QStringLiteral("HK"),
      {.onBack = [&] { ++backs; },
       .onChosen =
           [&](CountrySummary country) {
             // What the signed-in flow does with a choice: store it and show it.
             AwaitWithin(preferences.writeSelectedRegion(country.code()));
             // The mark moves only after the write has been awaited, so once the test sees the new
             // mark it can read the stored code back.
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
  // The whole list is compared, so choosing SG must also take the mark off JP.
  ASSERT_TRUE(waitUntil([&] { return selectedCodes(page) == QStringList{"SG"}; }));
  EXPECT_EQ(AwaitValue(preferences.readSelectedRegion()), std::optional<QString>("SG"));

  // A new page starts from the stored choice (the home page's own test reads it too).
  const QString stored = AwaitValue(preferences.readSelectedRegion()).value_or("");
  // Pushed on top of the first page, which stays alive beneath it and is used again after the pop.
  auto* again = host.push(new CountrySelectionScreen(repository.get(), stored, actions()));
  ASSERT_TRUE(waitUntil([&] { return rows(again).size() == 6; }));
  EXPECT_EQ(selectedCodes(again), QStringList{"SG"});

  // A code the catalogue lacks marks no row on the region page.
  again->setPreferredCode(QStringLiteral("XX"));
  // Unlike selectedCountry, the page does not fall back to the first region for an unknown code.
  EXPECT_TRUE(selectedCodes(again).isEmpty());

  // Back: the arrow and Esc.
  host.pop();
  ASSERT_TRUE(waitUntil([&] { return host.top() == page; }));
  QTest::mouseClick(
      page->findChild<QWidget*>(QStringLiteral("topBar"))->findChild<QAbstractButton*>(),
      Qt::LeftButton);
  QTest::keyClick(page, Qt::Key_Escape);
  // One call comes from the arrow and one from Esc. The callback only counts and leaves the page
  // in place, so the same page can take both.
  EXPECT_EQ(backs, 2);
}

}  // namespace
}  // namespace yunfan::testing
