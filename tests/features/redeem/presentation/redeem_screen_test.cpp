/*
 * Drives the redeem page with key presses and clicks against a running development service. The
 * page's actions lead back into the fixture, which calls the repository with the account's token
 * and files each answer as an end date or a refusal. Requests finish on the event loop, so a test
 * waits until the number of answers reaches the expected total before it reads them. Each test has
 * a fixture, and so a server and an account, of its own; a code or free week used in one does not
 * count in the other.
 */
#include "features/redeem/presentation/redeem_screen.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/errors/app_exception.h"
#include "features/devserver_process.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/screen_test_support.h"
#include "shared/widgets/progress_ring.h"
#include "support/screenshot.h"

namespace yunfan::testing {
namespace {

// What the owner saw of each request: the new membership end or the service's refusal.
struct Outcomes {
  // Noted before the request is sent, so it shows what the page handed over even when the service
  // refuses.
  QStringList codes;
  QList<QDateTime> ends;
  QStringList refusals;
};

class RedeemScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepareScreenTest();
    account = server.registerAccount("redeemer@example.com");
  }

  // Actions as the signed-in flow runs them: the repository with the current token.
  RedeemScreen::Actions actions() {
    // The lambdas hold `this`, so a page must be destroyed before the fixture; the tests keep
    // theirs as a local variable.
    return {
        .claimFreeWeek = [this]() -> QCoro::Task<void> {
          co_await record(repository.claimFreeWeek(account.accessToken));
        },
        .applyCode = [this](QString code) -> QCoro::Task<void> {
          outcomes.codes << code;
          co_await record(repository.applyCode(account.accessToken, code));
        },
        .onBack = [] {},
    };
  }

  // Awaits the request inside the try, so a refusal surfaces here and becomes an entry. The page
  // sees a finished action in both cases; any other kind of exception passes on to it.
  QCoro::Task<void> record(QCoro::Task<RedeemResult> request) {
    try {
      outcomes.ends << (co_await std::move(request)).expiresAt();
    } catch (const AppException& refusal) {
      outcomes.refusals << refusal.message();
    }
  }

  // Counts both lists, so a wait also ends when the answer is of the unexpected kind and the next
  // assertion tells which it was.
  qsizetype answers() const { return outcomes.ends.size() + outcomes.refusals.size(); }

  // Stays ahead of `repository`, whose initialiser reads the server's address: members are built
  // in this order.
  DevServerProcess server;
  DevServerProcess::Account account;
  RedeemRepository repository{server.baseUrl()};
  Outcomes outcomes;
};

QString snackBarText(QWidget& page) {
  // The bar is searched for from the top-level window, as it need not be a child of the page
  // itself.
  QWidget* bar = page.window()->findChild<QWidget*>(QStringLiteral("SnackBar"));
  if (bar == nullptr) return {};
  return bar->findChild<QLabel*>()->text();
}

TEST_F(RedeemScreenTest, ACodeIsAcceptedOnceAndRefusedTheSecondTime) {
  const auto minted = server.call("POST", "/dev/redeem-codes", nlohmann::json{{"days", 30}});
  const QString code = QString::fromStdString(minted.body.at("data").at("code").get<std::string>());
  RedeemScreen page(actions());
  page.resize(640, 760);
  page.show();
  auto* field = page.findChild<QLineEdit*>(QStringLiteral("CodeField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->placeholderText(), QStringLiteral("输入兑换券码"));
  EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhUppercaseOnly));

  // Blanks only: a notice and no request.
  QTest::keyClicks(field, QStringLiteral("   "));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(snackBarText(page), QStringLiteral("请输入兑换券码"));
  EXPECT_TRUE(outcomes.codes.isEmpty());

  // Enter in the field sends the trimmed code; the field keeps its text.
  field->setText(QStringLiteral("  ") + code + QStringLiteral(" "));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return answers() == 1; }));
  // The action received the code without the blanks, so the trimming happens in the page. The
  // single entry also confirms that the blank attempt sent nothing.
  EXPECT_EQ(outcomes.codes, QStringList{code});
  ASSERT_EQ(outcomes.ends.size(), 1);
  // The clock is read after the code was applied, so 30 days counted from that moment alone would
  // fall short: the code extends time the account already has.
  EXPECT_GT(outcomes.ends[0], QDateTime::currentDateTimeUtc().addDays(30));
  EXPECT_EQ(field->text().trimmed(), code);
  // Typed in, the field still says what it is for.
  EXPECT_TRUE(page.findChild<QLabel*>(QStringLiteral("CodeLabel"))->isVisible());
  saveScreenshot(page, QStringLiteral("redeem_typed"));

  // The same code again, with the button: the service refuses it.
  visibleButton(page, QStringLiteral("立即兑换"))->click();
  ASSERT_TRUE(eventually([&] { return answers() == 2; }));
  ASSERT_EQ(outcomes.refusals.size(), 1);
  EXPECT_FALSE(outcomes.refusals[0].isEmpty());
  QTest::qWait(50);
  saveScreenshot(page, QStringLiteral("redeem"));
}

TEST_F(RedeemScreenTest, TheFreeWeekIsGivenOnceAndTheButtonsRestWhileBusy) {
  RedeemScreen page(actions());
  page.resize(640, 760);
  page.show();
  auto* claim = page.findChild<QPushButton*>(QStringLiteral("ClaimButton"));
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(claim->height(), 50);
  claim->click();
  ASSERT_TRUE(eventually([&] { return answers() == 1; }));
  EXPECT_EQ(outcomes.ends.size(), 1);
  claim->click();
  ASSERT_TRUE(eventually([&] { return answers() == 2; }));
  // Two answers with one refusal leave the first claim as the only one granted.
  EXPECT_EQ(outcomes.refusals.size(), 1);

  // While the owner runs a request, nothing can start another.
  page.setBusy(true);
  EXPECT_FALSE(claim->isEnabled());
  EXPECT_TRUE(claim->text().isEmpty());
  EXPECT_TRUE(claim->findChild<ProgressRing*>()->isVisibleTo(&page));
  EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("ApplyButton"))->isEnabled());
  auto* field = page.findChild<QLineEdit*>(QStringLiteral("CodeField"));
  field->setText(QStringLiteral("ABCDEF"));
  QTest::keyClick(field, Qt::Key_Return);
  // A request that must not happen cannot be waited for, so a stray one gets 100 ms to show
  // itself.
  QTest::qWait(100);
  EXPECT_EQ(answers(), 2);
  EXPECT_TRUE(outcomes.codes.isEmpty());
  saveScreenshot(page, QStringLiteral("redeem-busy"));
  page.setBusy(false);
  EXPECT_TRUE(claim->isEnabled());
  EXPECT_EQ(claim->text(), QStringLiteral("免费领取一周体验"));
}

}  // namespace
}  // namespace yunfan::testing
