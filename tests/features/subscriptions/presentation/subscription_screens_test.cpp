/*
 * Exercises the plan, payment and order-list pages, mostly against a development service whose
 * orders the test can pay, put under review or let run out. A payment page polls through its
 * reload action and, once the order is paid, runs the membership refresh. The fixture counts these
 * calls, so a test can show that one happened and also that none did. Plan texts, the countdown
 * line and the QR picture are checked without the service. Work finishes on the event loop, hence
 * the bounded wait before nearly every check of a result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qrencode.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/errors/app_exception.h"
#include "core/errors/state_error.h"
#include "core/utils/event_loop_waits.h"
#include "features/devserver_process.h"
#include "features/screen_test_support.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/subscriptions/domain/payment_order.h"
#include "features/subscriptions/presentation/order_list_screen.h"
#include "features/subscriptions/presentation/payment_screen.h"
#include "features/subscriptions/presentation/plan_card.h"
#include "features/subscriptions/presentation/qr_code_view.h"
#include "features/subscriptions/presentation/subscription_screen.h"
#include "support/screenshot.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using json = nlohmann::json;

// Builds an order as the service would send it, with the status and deadline left to the caller.
// Amounts are strings in millionths, so "9900000" is shown as 9.900000 USDT. The deadline keeps
// its milliseconds, which the countdown test relies on.
json orderJson(const QString& status, const QDateTime& expiresAt, const QString& id = "order-1") {
  return {{"id", id.toStdString()},
          {"plan_id", "monthly"},
          {"plan_name", "月度会员"},
          {"status", status.toStdString()},
          {"address", "TXYZ1234567890abcdefghijklmnopqrst"},
          {"amount_units", "9900000"},
          {"received_units", "0"},
          {"expires_at", expiresAt.toUTC().toString(Qt::ISODateWithMs).toStdString()},
          {"payment_method", "usdt"},
          {"asset", "USDT"},
          {"network", "TRON"}};
}

TEST(PlanCardTexts, FollowTheLengthOfThePlan) {
  struct Case {
    qint64 days;
    qint64 cents;
    const char* title;
    const char* tagline;
    const char* seal;  // "" for none
    const char* price;
    const char* daily;
  };
  // The rows sit on and beside the limits. A plan of 29 days already has the month's title, but
  // the seal starts at 30. At 180 days no fixed text applies and the plan's own name serves as
  // title and tagline. The daily price is rounded, not cut: 990 cents over 31 days is 31.9 and
  // shows 0.32, while 199 over 7 is 28.4 and shows 0.28. Zero days must not divide and gives 0.00.
  const Case cases[] = {
      {0, 500, "1周", "小试云帆，先看一程风景", "", "USDT 5.00", "折合 USDT 0.00/天"},
      {7, 199, "1周", "小试云帆，先看一程风景", "", "USDT 1.99", "折合 USDT 0.28/天"},
      {29, 990, "1个月", "一月清游，随心往来山水间", "", "USDT 9.90", "折合 USDT 0.34/天"},
      {30, 990, "1个月", "一月清游，随心往来山水间", "随赠 1-3 天", "USDT 9.90",
       "折合 USDT 0.33/天"},
      {31, 990, "1个月", "一月清游，随心往来山水间", "随赠 1-3 天", "USDT 9.90",
       "折合 USDT 0.32/天"},
      {90, 2690, "3个月", "三月烟雨，行舟不必挂帆", "随赠 7-15 天", "USDT 26.90",
       "折合 USDT 0.30/天"},
      {100, 2690, "3个月", "三月烟雨，行舟不必挂帆", "随赠 7-15 天", "USDT 26.90",
       "折合 USDT 0.27/天"},
      {180, 5000, "半年航程", "半年航程", "随赠 7-15 天", "USDT 50.00", "折合 USDT 0.28/天"},
      {365, 8990, "12个月", "四季山水，长伴云帆远行", "随赠 30-90 天", "USDT 89.90",
       "折合 USDT 0.25/天"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    // Every row uses the same plan name, so rows with other titles also prove that the name is
    // ignored there.
    const PlanCardTexts texts =
        PlanCardTexts::of(SubscriptionPlan("p", QStringLiteral("半年航程"), c.days, c.cents));
    EXPECT_EQ(texts.title, QString::fromUtf8(c.title));
    EXPECT_EQ(texts.tagline, QString::fromUtf8(c.tagline));
    EXPECT_EQ(texts.bonusSeal.value_or(QString()), QString::fromUtf8(c.seal));
    EXPECT_EQ(texts.price, QString::fromUtf8(c.price));
    EXPECT_EQ(texts.dailyPrice, QString::fromUtf8(c.daily));
  }
}

TEST(PaymentStatusLine, CountsDownWithinHalfAnHourAndNamesSettledOrders) {
  // One fixed moment serves both to build the deadline and to read it, so the time the test takes
  // cannot shift a countdown.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  struct Case {
    const char* status;
    qint64 secondsLeft;
    const char* line;
  };
  // The countdown is capped at half an hour, so 7200 seconds still read 30:00. A pending order
  // past its deadline is described as being checked, not as expired: only the service's status
  // says that. For the other statuses the seconds left play no part.
  const Case cases[] = {
      {"pending", 7200, "剩余支付时间 30:00"},
      {"pending", 1800, "剩余支付时间 30:00"},
      {"pending", 1799, "剩余支付时间 29:59"},
      {"pending", 61, "剩余支付时间 01:01"},
      {"pending", 0, "支付时间已结束，正在核对到账，请勿继续转账"},
      {"pending", -60, "支付时间已结束，正在核对到账，请勿继续转账"},
      {"review", 600, "到账需人工核对，请联系客服并勿重复转账"},
      {"paid", 600, "付款已确认"},
      {"expired", 600, "订单已过期，请勿继续转账"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.secondsLeft));
    // Half a second more, so that truncation to whole seconds is what the case says.
    const PaymentOrder order = PaymentOrder::fromJson(
        orderJson(QString::fromUtf8(c.status), now.addMSecs(c.secondsLeft * 1000 + 500)));
    EXPECT_EQ(PaymentScreen::statusLine(order, now), QString::fromUtf8(c.line));
  }
}

// A page test on the development account service with the real secure store.
class BillingScreensTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    // The base class goes first, because the repository built at the end of this method is given
    // `keychain`.
    SecretServiceTest::SetUp();
    prepareScreenTest();
    account = server.registerAccount("buyer@example.com");
    repository = std::make_shared<SubscriptionRepository>(server.baseUrl(), keychain);
  }

  // Actions as the signed-in flow gives them: a reload through the repository and a
  // membership refresh that reads the account back.
  PaymentScreen::Actions paymentActions(const QString& orderId) {
    // `orderId` is captured by value because the page calls these long after this function has
    // returned. `this` is captured as well, so the page must be gone before the fixture is.
    return {
        .reload = [this, orderId]() -> QCoro::Task<PaymentOrder> {
          // Raised before the request goes out, so the counter covers failed reloads and can be
          // ahead of the answer.
          ++reloads;
          co_return co_await repository->getOrder(account.accessToken, orderId);
        },
        .afterPayment = [this]() -> QCoro::Task<void> {
          ++refreshes;
          // The client is synchronous, so the new end is stored before the page learns that the
          // refresh is done.
          refreshedEnd = server.membershipEnd(account);
          // Nothing is awaited in this lambda; this statement is what makes it a coroutine.
          co_return;
        },
        .onBack = [] {},
        .showHome = [this] { ++homeRequests; },
    };
  }

  DevServerProcess server;
  DevServerProcess::Account account;
  std::shared_ptr<SubscriptionRepository> repository;
  int reloads = 0;
  int refreshes = 0;
  int homeRequests = 0;
  // The end of membership read during the latest refresh, to compare with the one before paying.
  std::string refreshedEnd;
};

// Reads the module grid back from the painted picture and compares it with libqrencode's
// encoding of the text; every pixel must be pure black or white (no blurred edges).
void expectQrCodeOf(QrCodeView& view, const QString& text) {
  const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Holds at a device pixel ratio of 1, where one logical unit is one pixel; the sums below count
  // on it. A failed assertion leaves this helper only, not the test that called it.
  ASSERT_EQ(image.size(), QSize(220, 220));
  const QByteArray bytes = text.toUtf8();
  // The level, the 8-bit mode and case sensitivity must agree with what the view uses, or the two
  // grids differ although both are valid codes. Version 0 lets the library take the smallest size
  // that fits. The deleter releases the C structure even when an assertion returns early.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
  ASSERT_TRUE(code);
  const int width = code->width;
  for (int y = 0; y < 220; ++y) {
    for (int x = 0; x < 220; ++x) {
      const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
      ASSERT_TRUE(pixel == 0 || pixel == 0xFFFFFF) << x << "," << y;
      // The outer 10 pixels on each side, 0 to 9 and 210 to 219, are the quiet zone that scanners
      // need around the code.
      if (x < 10 || y < 10 || x >= 210 || y >= 210) {
        ASSERT_EQ(pixel, 0xFFFFFFu) << x << "," << y;
      }
    }
  }
  for (int row = 0; row < width; ++row) {
    for (int column = 0; column < width; ++column) {
      // Samples halfway between a module's two edges. The code width rarely divides the 200 pixels
      // inside the margins evenly, so modules differ in width and a fixed step would drift off
      // their centres.
      const int x = (QrCodeView::moduleEdge(column, width, 220, 10) +
                     QrCodeView::moduleEdge(column + 1, width, 220, 10)) /
                    2;
      const int y = (QrCodeView::moduleEdge(row, width, 220, 10) +
                     QrCodeView::moduleEdge(row + 1, width, 220, 10)) /
                    2;
      const bool dark = (image.pixel(x, y) & 0xFFFFFF) == 0;
      // Only the lowest bit of each byte tells dark from light; libqrencode uses the others to
      // mark the module's role.
      ASSERT_EQ(dark, (code->data[row * width + column] & 1) != 0) << row << "," << column;
    }
  }
}

TEST(QrCodeView, StaysSharpAtEveryScale) {
  QrCodeView view;
  view.setText(QStringLiteral("TXYZ1234567890abcdefghijklmnopqrst"));
  // The smallest QR code is 21 modules wide, so this shows that the text was encoded before the
  // drawing is judged.
  ASSERT_GT(view.matrix().width, 20);
  // The fractional scales are the hard ones: at 1.25 the picture is 275 pixels wide and the margin
  // of 12.5 rounds to 13, so edges must be placed on whole device pixels to stay sharp.
  for (const qreal scale : {1.0, 1.25, 1.5, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    const int side = qRound(220 * scale);
    QImage image(side, side, QImage::Format_RGB32);
    // With the ratio set, the view still draws 220 logical units, which now cover all `side`
    // pixels.
    image.setDevicePixelRatio(scale);
    // Red is neither of the allowed colours, so a pixel the view leaves unpainted fails the check
    // below.
    image.fill(Qt::red);
    view.render(&image);
    int dark = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
        ASSERT_TRUE(pixel == 0 || pixel == 0xFFFFFF) << x << "," << y;
        dark += pixel == 0 ? 1 : 0;
      }
    }
    // Guards against an all-white picture, which would pass the colour check: at scale 1 more than
    // 9680 of the 48400 pixels must be dark.
    EXPECT_GT(dark, side * side / 5);
    // Each module fills its own whole-pixel square: its centre reads back the matrix.
    const int width = view.matrix().width;
    const int margin = qRound(10 * scale);
    for (int row = 0; row < width; ++row) {
      for (int column = 0; column < width; ++column) {
        const int x = (QrCodeView::moduleEdge(column, width, side, margin) +
                       QrCodeView::moduleEdge(column + 1, width, side, margin)) /
                      2;
        const int y = (QrCodeView::moduleEdge(row, width, side, margin) +
                       QrCodeView::moduleEdge(row + 1, width, side, margin)) /
                      2;
        ASSERT_EQ((image.pixel(x, y) & 0xFFFFFF) == 0, view.matrix().isDark(row, column))
            << row << "," << column;
      }
    }
  }
}

TEST_F(BillingScreensTest, BuyingAPlanShowsItsAddressAsQrCodeAndTurnsPaidWithTheMembership) {
  std::optional<PaymentOrder> created;
  SubscriptionScreen plans(repository,
                           {.onPlanChosen =
                                [&](SubscriptionPlan plan) {
                                  // This lambda is a temporary that is gone once the call returns,
                                  // while its coroutine goes on waiting for the service. Captures
                                  // would vanish with it, so everything comes in as parameters,
                                  // which the coroutine keeps. The returned task is dropped, and
                                  // the test waits for `created` instead.
                                  [](auto* repo, auto* account, auto* out,
                                     SubscriptionPlan chosen) -> QCoro::Task<void> {
                                    out->emplace(co_await repo->subscribeToPlan(
                                        account->accessToken, chosen.id(), account->userId));
                                  }(repository.get(), &account, &created, plan);
                                },
                            .onBack = [] {},
                            .onOrders = [] {}});
  plans.resize(720, 900);
  plans.show();
  // Waits for loading to end, not for success, so a failed load is reported at once by the next
  // assertion and not after the full timeout.
  ASSERT_TRUE(
      eventually([&] { return plans.plansState() != SubscriptionScreen::PlansState::loading; }));
  ASSERT_EQ(plans.plansState(), SubscriptionScreen::PlansState::loaded);
  const QList<PlanCard*> cards = plans.findChildren<PlanCard*>();
  ASSERT_EQ(cards.size(), 3);
  EXPECT_TRUE(showsText(plans, QStringLiteral("择期而行")));
  EXPECT_TRUE(showsText(plans, QStringLiteral("USDT 9.90")));
  EXPECT_TRUE(showsText(plans, QStringLiteral("折合 USDT 0.33/天")));
  EXPECT_TRUE(showsText(plans, QStringLiteral("四季山水，长伴云帆远行")));
  QTest::qWait(50);
  saveScreenshot(plans, QStringLiteral("subscription"));

  // The first card (the monthly plan) is chosen with the keyboard.
  cards[0]->setFocus();
  QTest::keyClick(cards[0], Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return created.has_value(); }));
  EXPECT_EQ(created->planId(), QStringLiteral("monthly"));
  EXPECT_EQ(created->status(), QStringLiteral("pending"));

  // Read before paying, so that the refreshed end can be shown to lie later.
  const std::string endBefore = server.membershipEnd(account);
  PaymentScreen payment(*created, paymentActions(created->id()));
  payment.resize(560, 1040);
  showActive(payment);
  EXPECT_TRUE(payment.isTicking());
  EXPECT_TRUE(showsText(payment, QStringLiteral("9.900000 USDT")));
  EXPECT_TRUE(showsText(payment, QStringLiteral("已到账 0.000000 USDT")));
  EXPECT_TRUE(showsText(payment, QStringLiteral("TRON · USDT (TRC20)")));
  // The order was made a moment ago, with half an hour to pay.
  EXPECT_THAT(payment.findChild<QLabel*>(QStringLiteral("StatusLine"))->text().toStdString(),
              ::testing::StartsWith("剩余支付时间 29:5"));
  EXPECT_TRUE(showsText(payment, created->address()));
  EXPECT_TRUE(showsText(payment, QStringLiteral("订单号：") + created->id()));
  auto* qr = payment.findChild<QrCodeView*>();
  ASSERT_NE(qr, nullptr);
  EXPECT_TRUE(qr->isVisibleTo(&payment));
  EXPECT_EQ(qr->accessibleName(), QStringLiteral("USDT TRC20 收款地址二维码"));
  expectQrCodeOf(*qr, created->address());
  saveScreenshot(payment, QStringLiteral("payment"));

  visibleButton(payment, QStringLiteral("复制收款地址"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), created->address());
  visibleButton(payment, QStringLiteral("复制金额"))->click();
  // The amount is copied without its currency, ready to paste into a wallet's amount field.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("9.900000"));
  EXPECT_TRUE(showsText(payment, QStringLiteral("请按此金额精确转账，小数位不可省略")));
  // The way home appears only after payment, so it must be absent here.
  EXPECT_EQ(visibleButton(payment, QStringLiteral("返回首页")), nullptr);

  // Minimised, the clock stops and nothing is asked; restored, the page asks at once.
  payment.showMinimized();
  ASSERT_TRUE(eventually([&] { return !payment.isTicking(); }));
  // The page polls on every fifth one-second tick, so a clock still running would have asked
  // within 5.5 seconds.
  QTest::qWait(5500);
  EXPECT_EQ(reloads, 0);
  payment.showNormal();
  // The counter rises when a reload starts, so the end of polling is awaited too before the order
  // is read.
  ASSERT_TRUE(eventually([&] { return reloads == 1 && !payment.isPolling(); }));
  EXPECT_TRUE(payment.isTicking());
  EXPECT_EQ(payment.order().status(), QStringLiteral("pending"));

  // The user pays from a wallet in another window, which has the focus: the countdown moves on
  // and the page keeps asking, so the payment is seen without coming back.
  QWidget wallet;
  wallet.resize(200, 200);
  showActive(wallet);
  // The wallet belongs to this same process, so focus alone would not look like leaving the
  // application; the state is announced as well.
  announceApplicationState(Qt::ApplicationInactive);
  ASSERT_FALSE(payment.isActiveWindow());
  EXPECT_TRUE(payment.isTicking());
  auto* statusLine = payment.findChild<QLabel*>(QStringLiteral("StatusLine"));
  const QString countdown = statusLine->text();
  // The text changes once a second, so 2.5 seconds leave room for a late tick.
  ASSERT_TRUE(eventually([&] { return statusLine->text() != countdown; }, 2500));
  // The order is settled directly in the service's database. Nothing tells the page, which has to
  // find out by polling.
  ASSERT_EQ(server.runCommand({QStringLiteral("pay"), created->id()}), 0);
  // The next poll is at most five ticks away, and the remaining time covers the requests. The
  // refresh runs after the paid answer, so waiting for it covers both.
  ASSERT_TRUE(eventually([&] { return refreshes == 1; }, 8000));
  EXPECT_FALSE(payment.isActiveWindow());
  const int settledAfter = reloads;
  EXPECT_TRUE(payment.order().isPaid());
  EXPECT_TRUE(showsText(payment, QStringLiteral("付款已确认")));
  EXPECT_TRUE(showsText(payment, QStringLiteral("已到账 9.900000 USDT")));
  // Once paid, everything that could invite a second transfer has to disappear: code, address,
  // both copy buttons and the hint about the exact amount.
  EXPECT_FALSE(qr->isVisibleTo(&payment));
  EXPECT_FALSE(showsText(payment, created->address()));
  EXPECT_EQ(visibleButton(payment, QStringLiteral("复制收款地址")), nullptr);
  EXPECT_EQ(visibleButton(payment, QStringLiteral("复制金额")), nullptr);
  EXPECT_EQ(visibleButton(payment, QStringLiteral("刷新订阅")), nullptr);
  EXPECT_FALSE(showsText(payment, QStringLiteral("请按此金额精确转账，小数位不可省略")));
  // A later end shows that the refresh read the account after the payment had taken effect.
  EXPECT_GT(QDateTime::fromString(QString::fromStdString(refreshedEnd), Qt::ISODate),
            QDateTime::fromString(QString::fromStdString(endBefore), Qt::ISODate));
  saveScreenshot(payment, QStringLiteral("payment-paid"));
  // The next step after paying: home, where the tunnel is one tap away.
  QAbstractButton* home = visibleButton(payment, QStringLiteral("返回首页"));
  ASSERT_NE(home, nullptr);
  home->click();
  EXPECT_EQ(homeRequests, 1);

  // Settled: no more polls.
  QTest::qWait(5500);
  // Again longer than five ticks, so a page that went on polling would have raised the count.
  EXPECT_EQ(reloads, settledAfter);
}

TEST_F(BillingScreensTest, AnOrderRunningOutOfTimeIsShownExpiredWithoutItsAddress) {
  const auto created = AwaitValue(repository->subscribeToPlan(
      account.accessToken, QStringLiteral("quarterly"), account.userId));
  PaymentScreen payment(created, paymentActions(created.id()));
  payment.resize(560, 1040);
  payment.show();
  // One minute past the half hour an order has. Only the service's clock moves; the page's own
  // countdown still shows time left, so the expiry can reach it only through a reload.
  ASSERT_EQ(server.call("POST", "/dev/clock", json{{"advance_seconds", 31 * 60}}).status, 200);
  // The fifth tick polls.
  ASSERT_TRUE(
      eventually([&] { return payment.order().status() == QStringLiteral("expired"); }, 8000));
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(showsText(payment, QStringLiteral("订单已过期，请勿继续转账")));
  EXPECT_FALSE(payment.findChild<QrCodeView*>()->isVisibleTo(&payment));
  EXPECT_FALSE(showsText(payment, created.address()));
  // An expired order brings no membership, so nothing is refreshed.
  EXPECT_EQ(refreshes, 0);
}

TEST_F(BillingScreensTest, AnOrderInReviewShowsNoAddressAndIsPolledUntilPaid) {
  const auto created = AwaitValue(
      repository->subscribeToPlan(account.accessToken, QStringLiteral("monthly"), account.userId));
  // Marks a partial payment: 5000000 units are 5.000000 of the 9.900000 USDT due.
  ASSERT_EQ(server
                .call("POST", "/dev/orders/" + created.id().toStdString() + "/review",
                      json{{"received_units", "5000000"}})
                .status,
            200);
  // The order is read again because `created` still holds the pending status from before the
  // review.
  PaymentScreen payment(AwaitValue(repository->getOrder(account.accessToken, created.id())),
                        paymentActions(created.id()));
  showActive(payment);
  EXPECT_TRUE(showsText(payment, QStringLiteral("到账需人工核对，请联系客服并勿重复转账")));
  EXPECT_TRUE(showsText(payment, QStringLiteral("已到账 5.000000 USDT")));
  EXPECT_FALSE(payment.findChild<QrCodeView*>()->isVisibleTo(&payment));
  EXPECT_FALSE(showsText(payment, created.address()));

  // Support settles it; the next poll (here on coming back to the window) sees it paid.
  ASSERT_EQ(server.runCommand({QStringLiteral("pay"), created.id()}), 0);
  // Leaving and returning makes the page ask immediately, which saves waiting for the fifth tick.
  announceApplicationState(Qt::ApplicationInactive);
  announceApplicationState(Qt::ApplicationActive);
  ASSERT_TRUE(eventually([&] { return refreshes == 1; }));
  EXPECT_TRUE(showsText(payment, QStringLiteral("付款已确认")));
}

TEST_F(BillingScreensTest, AFailedOrMismatchedReloadKeepsTheOrderAndSaysItRetries) {
  const auto first = AwaitValue(
      repository->subscribeToPlan(account.accessToken, QStringLiteral("monthly"), account.userId));
  const auto second = AwaitValue(
      repository->subscribeToPlan(account.accessToken, QStringLiteral("yearly"), account.userId));
  // The page shows `first` while its reload yields `second`. Accepting that answer would put
  // another order's address and amount in front of the payer.
  PaymentScreen::Actions actions = paymentActions(second.id());  // the wrong order
  PaymentScreen payment(first, actions);
  showActive(payment);
  // Leaving and coming back polls at once.
  announceApplicationState(Qt::ApplicationInactive);
  announceApplicationState(Qt::ApplicationActive);
  ASSERT_TRUE(eventually([&] { return payment.message().has_value() && !payment.isPolling(); }));
  // An answer for another order is treated like a failed request: the same notice, and the order
  // on display stays.
  EXPECT_EQ(*payment.message(), QStringLiteral("订单查询失败，正在自动重试"));
  EXPECT_EQ(payment.order().id(), first.id());
  EXPECT_TRUE(showsText(payment, first.address()));

  // A hidden page does not count or ask either.
  payment.hide();
  EXPECT_FALSE(payment.isTicking());
  payment.show();
  EXPECT_TRUE(payment.isTicking());
  // Shown again, it asks at once; the answer is awaited so nothing is left in flight.
  EXPECT_TRUE(payment.isPolling());
  ASSERT_TRUE(eventually([&] { return !payment.isPolling(); }));
  // One reload came from returning to the application and one from showing the page again; hiding
  // it added none.
  EXPECT_EQ(reloads, 2);
}

TEST_F(BillingScreensTest, AFailedMembershipRefreshOffersToTryAgain) {
  const auto created = AwaitValue(
      repository->subscribeToPlan(account.accessToken, QStringLiteral("monthly"), account.userId));
  ASSERT_EQ(server.runCommand({QStringLiteral("pay"), created.id()}), 0);
  const PaymentOrder paid = AwaitValue(repository->getOrder(account.accessToken, created.id()));
  int attempts = 0;
  // These lambdas refer to locals of the test. `payment` is declared after them and so is
  // destroyed first.
  PaymentScreen::Actions actions{
      .reload = [&]() -> QCoro::Task<PaymentOrder> { co_return paid; },
      .afterPayment = [&]() -> QCoro::Task<void> {
        // Only the first attempt fails, so the retry button leads to success.
        if (++attempts == 1) throw AppException(AppExceptionType::network, QStringLiteral("down"));
        co_return;
      },
      .onBack = [] {},
      .showHome = [] {},
  };
  // An order that arrives paid is handed on at once.
  PaymentScreen payment(paid, actions);
  payment.show();
  ASSERT_TRUE(eventually([&] { return payment.message().has_value(); }));
  EXPECT_EQ(*payment.message(), QStringLiteral("付款已确认，订阅刷新失败，请重试"));
  EXPECT_EQ(visibleButton(payment, QStringLiteral("返回首页")), nullptr)
      << "no way on before the membership is in place";
  QPushButton* again = visibleButton<QPushButton>(payment, QStringLiteral("刷新订阅"));
  ASSERT_NE(again, nullptr);
  again->click();
  // The counter rises as the second attempt starts. The retry button must be gone by then, while
  // the way home may come a little later and is waited for below.
  ASSERT_TRUE(eventually([&] { return attempts == 2; }));
  EXPECT_EQ(visibleButton(payment, QStringLiteral("刷新订阅")), nullptr);
  EXPECT_TRUE(
      eventually([&] { return visibleButton(payment, QStringLiteral("返回首页")) != nullptr; }));
}

TEST_F(BillingScreensTest, TheOrderListShowsEveryOrderAndReloadsAfterThePaymentPageCloses) {
  const auto monthly = AwaitValue(
      repository->subscribeToPlan(account.accessToken, QStringLiteral("monthly"), account.userId));
  const auto yearly = AwaitValue(
      repository->subscribeToPlan(account.accessToken, QStringLiteral("yearly"), account.userId));
  ASSERT_EQ(server.runCommand({QStringLiteral("pay"), yearly.id()}), 0);

  int loads = 0;
  bool failNext = false;
  std::optional<QString> opened;
  OrderListScreen list(OrderListScreen::Actions{
      .load = [&]() -> QCoro::Task<QList<PaymentOrder>> {
        ++loads;
        // Clears the flag as it reads it, so exactly one load fails and the retry after it goes
        // through.
        if (std::exchange(failNext, false)) {
          throw AppException(AppExceptionType::network,
                             QStringLiteral("订单查询失败，请检查网络后重试。"));
        }
        co_return co_await repository->listOrders(account.accessToken);
      },
      .open = [&](PaymentOrder order) -> QCoro::Task<void> {
        // Finishes at once, which the list takes as the payment page having been closed again.
        opened = order.id();
        co_return;
      },
      .onBack = [] {},
  });
  list.resize(560, 520);
  list.show();
  // A refresh while the first load runs asks nothing more.
  QTest::keyClick(&list, Qt::Key_F5);
  ASSERT_TRUE(eventually([&] { return list.loadState() == OrderListScreen::LoadState::loaded; }));
  // The F5 press fell into the running load and was ignored; otherwise this would be 2.
  EXPECT_EQ(loads, 1);
  ASSERT_EQ(list.orders().size(), 2);
  EXPECT_TRUE(showsText(list, QStringLiteral("9.900000 USDT · 待付款")));
  EXPECT_TRUE(showsText(list, QStringLiteral("89.900000 USDT · 已确认")));
  QTest::qWait(50);
  saveScreenshot(list, QStringLiteral("orders"));

  // Opening a row waits for its page and then reads the list again.
  QList<QAbstractButton*> rows;
  for (QAbstractButton* button : list.findChildren<QAbstractButton*>()) {
    // A row is recognised by its accessible name, which starts with the plan's name. The count
    // below makes sure that just one row matches.
    if (button->accessibleName().startsWith(monthly.planName())) rows << button;
  }
  ASSERT_EQ(rows.size(), 1);
  QTest::mouseClick(rows[0], Qt::LeftButton);
  // Both conditions are needed: the state is still `loaded` from the first time until the reload
  // begins, and the counter rises before the new list has arrived.
  ASSERT_TRUE(eventually(
      [&] { return loads == 2 && list.loadState() == OrderListScreen::LoadState::loaded; }));
  EXPECT_EQ(opened, monthly.id());

  // A failed load offers a retry that loads again.
  failNext = true;
  QTest::keyClick(&list, Qt::Key_F5);
  ASSERT_TRUE(eventually([&] { return list.loadState() == OrderListScreen::LoadState::failed; }));
  QAbstractButton* retry = visibleButton(list, QStringLiteral("订单加载失败，点击重试"));
  ASSERT_NE(retry, nullptr);
  retry->click();
  ASSERT_TRUE(eventually([&] { return list.loadState() == OrderListScreen::LoadState::loaded; }));
  // The first load, the one after the row was opened, the failed one and the retry.
  EXPECT_EQ(loads, 4);
}

// After another user signed in, the flow refuses the page's loads: the previous user's orders
// leave the screen, and a page closed while its load runs takes no late answer.
TEST(OrderListScreenLoads, ARefusedReloadHidesThePreviousOrdersAndALateAnswerIsDropped) {
  prepareScreenTest();
  const PaymentOrder order =
      PaymentOrder::fromJson(orderJson("pending", QDateTime::currentDateTimeUtc().addSecs(600)));
  bool refuse = false;
  int answered = 0;
  auto list = std::make_unique<OrderListScreen>(OrderListScreen::Actions{
      .load = [&refuse, &answered, order]() -> QCoro::Task<QList<PaymentOrder>> {
        // Thrown before the counter is raised, so `answered` counts only loads that delivered a
        // list.
        if (refuse) throw StateError(QStringLiteral("登录已变更，请重新打开页面"));
        // Keeps the load running long enough for the page to be destroyed in the middle of it.
        co_await sleepFor(std::chrono::milliseconds(200));
        ++answered;
        co_return QList<PaymentOrder>{order};
      },
      // No row is opened here.
      .open = [](PaymentOrder) -> QCoro::Task<void> { co_return; },
      .onBack = [] {},
  });
  list->show();
  ASSERT_TRUE(eventually([&] { return list->loadState() == OrderListScreen::LoadState::loaded; }));
  EXPECT_TRUE(showsText(*list, QStringLiteral("9.900000 USDT · 待付款")));

  refuse = true;
  QTest::keyClick(list.get(), Qt::Key_F5);
  ASSERT_TRUE(eventually([&] { return list->loadState() == OrderListScreen::LoadState::failed; }));
  // Keeping the old rows after a failure would show one user's orders to the next.
  EXPECT_FALSE(showsText(*list, QStringLiteral("9.900000 USDT · 待付款")));
  EXPECT_NE(visibleButton(*list, QStringLiteral("订单加载失败，点击重试")), nullptr);

  refuse = false;
  QTest::keyClick(list.get(), Qt::Key_F5);
  // Destroys the page while the load started by F5 is still asleep.
  list.reset();
  // The second answer proves that the load outlived its page and was not simply cancelled.
  ASSERT_TRUE(eventually([&] { return answered == 2; }));
  // Gives the late answer time to be delivered, so that a page wrongly taking it would do so while
  // the test is still running.
  QTest::qWait(50);
}

TEST_F(BillingScreensTest, AnUnreachableCatalogueSaysSoInChineseAndRetries) {
  // A local port on which no service is expected, so the catalogue cannot be read.
  auto unreachable =
      std::make_shared<SubscriptionRepository>(QStringLiteral("http://127.0.0.1:9"), keychain);
  SubscriptionScreen plans(
      unreachable, {.onPlanChosen = [](SubscriptionPlan) {}, .onBack = [] {}, .onOrders = [] {}});
  plans.show();
  ASSERT_TRUE(
      eventually([&] { return plans.plansState() == SubscriptionScreen::PlansState::failed; }));
  EXPECT_TRUE(showsText(plans, QStringLiteral("无法连接云帆服务，请检查网络后重试。")));
  QAbstractButton* retry = visibleButton(plans, QStringLiteral("重试"));
  ASSERT_NE(retry, nullptr);
  // Another repository reads again, and this one answers.
  plans.setRepository(repository);
  // Handing over the other repository is enough to start a load; the retry button is checked for
  // but not pressed.
  ASSERT_TRUE(
      eventually([&] { return plans.plansState() == SubscriptionScreen::PlansState::loaded; }));
  EXPECT_EQ(plans.findChildren<PlanCard*>().size(), 3);
}

}  // namespace
}  // namespace yunfan::testing
