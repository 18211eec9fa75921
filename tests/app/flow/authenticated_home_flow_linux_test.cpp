// The signed-in flow end to end: the development account service, the real secure store, and
// the bridge served by the desktop program's channel plug-in over the in-process messenger with
// the real engine and the stand-in kernel. The server, engine and plug-in start once.

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>
#include <variant>

#include "app/flow/authenticated_home_flow.h"
#include "app/flow/flow_test_access.h"
#include "app/home/authenticated_home_flow_view.h"
#include "codec/in_process_messenger.h"
#include "core/device/installation_identity.h"
#include "core/device/keychain_secure_store.h"
#include "core/errors/user_error.h"
#include "core/utils/completion.h"
#include "desktop/desktop_fixture_linux.h"
#include "desktop/window/vpn_channel_plugin.h"
#include "engine/runtime/vpn_runtime.h"
#include "features/countries/data/countries_repository.h"
#include "features/countries/data/region_preference_store.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/subscriptions/presentation/plan_card.h"
#include "features/vpn/data/vpn_repository.h"
#include "features/vpn/domain/vpn_controller.h"
#include "features/vpn/platform/windows_vpn_platform.h"
#include "shared/theme/app_theme.h"
#include "support/await_within.h"
#include "support/screenshot.h"
#include "support/scripted_http_server.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"
#include "tools/devserver/running_devserver.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}
QT_END_NAMESPACE

namespace yunfan {
namespace {

// The secure store's Secret Service client answers through GLib's main loop, which Qt's loop runs
// only with GLib integration on; the desktop fixture turns it off, so this process turns it back
// on (before main creates the application).
const bool kQtWithGlib = (::unsetenv("QT_NO_GLIB"), true);

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::AwaitError;
using testing::AwaitOutcome;
using testing::AwaitWithin;
using testing::LazySecretServiceEnvironment;
using testing::RunningDevServer;

const QString kPassword = QStringLiteral("correct horse 1");

// Tells the flow that the application changed state, as the platform does.
void AnnounceApplicationState(Qt::ApplicationState state) {
  emit qGuiApp->applicationStateChanged(state);
}

// The application's end as the toolkit announces it, without ending this test process.
void AnnounceApplicationEnd() {
  ASSERT_TRUE(
      QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
}

// The text of a state error, or what else was raised.
QString ErrorText(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("(nothing raised)");
  try {
    std::rethrow_exception(error);
  } catch (const StateError& state) {
    return state.message();
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  }
}

// Stands in for the application frame: keeps each page the flow pushes, with its actions, until
// the test or the flow closes it.
class RecordingNavigator : public FlowNavigator {
 public:
  struct Page {
    FlowRoute route;
    std::shared_ptr<Completion> closed;
  };

  QCoro::Task<void> push(FlowRoute route) override {
    auto closed = std::make_shared<Completion>();
    pages.push_back(Page{std::move(route), closed});
    co_await closed->wait();
  }
  void remove(int routeId) override {
    removed.push_back(routeId);
    close(routeId);
  }
  void close(int routeId) {
    for (Page& page : pages) {
      if (page.route.id == routeId) page.closed->complete();
    }
  }
  template <typename Actions>
  Actions* actionsOf(std::size_t index) {
    return index < pages.size() ? std::get_if<Actions>(&pages[index].route.page) : nullptr;
  }

  std::vector<Page> pages;
  std::vector<int> removed;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class AuthenticatedHomeFlowTest : public testing::DesktopFixture {
 protected:
  static void SetUpTestSuite() {
    // The secure store's private bus first: the desktop fixture then points HOME and the XDG
    // folders at its own home, where the engine finds the stand-in kernel, and clears the bus.
    ASSERT_EQ(LazySecretServiceEnvironment::Get().error().toStdString(), "");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    DesktopFixture::SetUpTestSuite();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    server_ = new RunningDevServer;
    messenger_ = new InProcessMessenger;
    EngineSettings settings = TestEngineSettings();
    // Whatever this machine has installed, no TUN service serves here.
    settings.tun_endpoint = "/nonexistent/yunfan/tun.sock";
    runtime_ = new VpnRuntime(EngineMode::kDesktop, settings);
    plugin_ = new VpnChannelPlugin(*runtime_);
    plugin_->Register(messenger_->host());
    // The main window's 100 ms tick that delivers finished connects and disconnects.
    ticker_ = new QTimer;
    QObject::connect(ticker_, &QTimer::timeout, [] { plugin_->DeliverFinished(); });
    ticker_->start(100);
  }
  static void TearDownTestSuite() {
    delete ticker_;
    delete plugin_;
    delete runtime_;
    delete messenger_;
    delete server_;
  }

  void SetUp() override {
    DesktopFixture::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(info->name());
    store_ = std::make_shared<KeychainSecureStore>(QStringLiteral("yunfan-flow-test-") + name);
    email_ = name.toLower() + QStringLiteral("@example.test");
    const QString base = QString::fromStdString(server_->BaseUrl());
    auth_ = std::make_unique<AuthController>(base, store_);
    countries_ = std::make_unique<CountriesRepository>(base);
    regions_ = std::make_unique<RegionPreferenceStore>(store_);
    subscriptions_ = std::make_unique<SubscriptionRepository>(base, store_);
    vpn_ = std::make_unique<VpnRepository>(base);
    redeem_ = std::make_unique<RedeemRepository>(base);
    identity_ = std::make_unique<InstallationIdentity>(store_);
  }

  void TearDown() override {
    flow_.reset();
    // The engine is shared by every test: leave it idle for the next one.
    (void)QTest::qWaitFor([] { return !plugin_->IsBusy(); }, 30000);
    runtime_->Disconnect();
  }

  AuthenticatedHomeFlowConfig Config() {
    AuthenticatedHomeFlowConfig config;
    config.authController = auth_.get();
    config.countriesRepository = countries_.get();
    config.regionPreferenceStore = regions_.get();
    config.subscriptionRepository = subscriptions_.get();
    config.vpnRepository = vpn_.get();
    config.redeemRepository = redeem_.get();
    config.installationIdentity = identity_.get();
    config.navigator = &navigator_;
    config.baseUrl = QString::fromStdString(server_->BaseUrl());
    config.vpnPlatformFactory = [store = store_] {
      return createDefaultVpnPlatform(messenger_->application(), store);
    };
    return config;
  }

  // Registers this test's user through the session controller. A member also claims the free
  // week through the flow's redeem action; otherwise the registration's trial week is ended at
  // the service and the session reads the lapsed membership back.
  void SignUp(bool member) {
    ASSERT_EQ(AwaitWithin(auth_->requestRegistrationCode(email_)), std::optional(true));
    const std::string code = server_->MailedCode(email_.toStdString(), "registration");
    ASSERT_TRUE(
        AwaitWithin(auth_->registerAccount(email_, kPassword, QString::fromStdString(code))));
    ASSERT_TRUE(auth_->state().isAuthenticated());
    if (!member) {
      const auto ended = server_->Call("POST", "/dev/membership/end",
                                       nlohmann::json{{"email", email_.toStdString()}});
      ASSERT_EQ(ended.status, 200) << ended.text;
      ASSERT_EQ(AwaitWithin(auth_->refreshSession()), std::optional(true));
      ASSERT_TRUE(auth_->state().user->expiresAt().has_value());
      ASSERT_LT(*auth_->state().user->expiresAt(), QDateTime::currentDateTimeUtc());
    }
    StartFlow();
    if (!member) return;
    ASSERT_TRUE(AwaitWithin(Handlers()._handleClaimFreeWeek()));
    ASSERT_FALSE(notices_.empty());
    EXPECT_EQ(notices_.back(), QStringLiteral("兑换成功，已增加 7 天有效期"));
    ASSERT_TRUE(auth_->state().user->expiresAt().has_value());
    notices_.clear();
  }

  void StartFlow() {
    flow_ = std::make_unique<AuthenticatedHomeFlow>(Config());
    QObject::connect(flow_.get(), &AuthenticatedHomeFlow::notice,
                     [this](const QString& text) { notices_.push_back(text); });
    QObject::connect(
        flow_.get(), &AuthenticatedHomeFlow::actionNotice,
        [this](const QString& text, const QString& label, std::function<void()> run) {
          notices_.push_back(text + QStringLiteral(" [") + label + QStringLiteral("]"));
          noticeAction_ = std::move(run);
        });
    QObject::connect(flow_.get(), &AuthenticatedHomeFlow::changed, [this] {
      const auto countdown = flow_->state().countdown;
      if (countdown && (countdowns_.empty() || countdowns_.back() != *countdown)) {
        countdowns_.push_back(*countdown);
      }
      ++changes_;
    });
    flow_->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow_->state().preferencesLoaded; }, 30000));
  }

  AuthenticatedHomeFlowTestAccess Handlers() { return {*flow_}; }

  static CountrySummary HongKong() {
    return CountrySummary(QStringLiteral("HK"), QStringLiteral("香港"));
  }

  QString EngineState() {
    return QString::fromStdString(runtime_->State().value.Get<std::string>());
  }

  // Taps the orb and waits for the whole quick connect (countdown included) to end.
  void TapAndWait(const CountrySummary& country) {
    ASSERT_TRUE(AwaitWithin(Handlers()._handleCountrySelected(country), seconds(40)));
  }

  static inline RunningDevServer* server_ = nullptr;
  static inline InProcessMessenger* messenger_ = nullptr;
  static inline VpnRuntime* runtime_ = nullptr;
  static inline VpnChannelPlugin* plugin_ = nullptr;
  static inline QTimer* ticker_ = nullptr;

  std::shared_ptr<KeychainSecureStore> store_;
  QString email_;
  std::unique_ptr<AuthController> auth_;
  std::unique_ptr<CountriesRepository> countries_;
  std::unique_ptr<RegionPreferenceStore> regions_;
  std::unique_ptr<SubscriptionRepository> subscriptions_;
  std::unique_ptr<VpnRepository> vpn_;
  std::unique_ptr<RedeemRepository> redeem_;
  std::unique_ptr<InstallationIdentity> identity_;
  RecordingNavigator navigator_;
  std::unique_ptr<AuthenticatedHomeFlow> flow_;
  std::vector<QString> notices_;
  std::function<void()> noticeAction_;
  std::vector<int> countdowns_;
  int changes_ = 0;
};

TEST_F(AuthenticatedHomeFlowTest, ConnectsAfterTheCountdownAndDisconnectsOnTheNextTap) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  auto run = Handlers()._handleCountrySelected(HongKong());
  EXPECT_TRUE(flow_->_isQuickConnectBusy());
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::connecting);
  EXPECT_FALSE(flow_->canNavigate());
  EXPECT_FALSE(flow_->canChangeModes());
  // A second tap while the first runs is ignored.
  ASSERT_TRUE(AwaitWithin(Handlers()._handleCountrySelected(HongKong()), seconds(1)));
  ASSERT_TRUE(AwaitWithin(std::move(run), seconds(40)));

  EXPECT_EQ(countdowns_, (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(notices_.empty()) << notices_.front().toStdString();
  ASSERT_NE(flow_->vpnController(), nullptr);
  EXPECT_EQ(flow_->vpnController()->state().tunnelState(), TunnelState::connected);
  EXPECT_EQ(flow_->vpnController()->state().message(), QStringLiteral("Connected to 香港."));
  EXPECT_EQ(flow_->state().connectionRegionCode, std::optional(QStringLiteral("HK")));
  EXPECT_FALSE(flow_->state().countdown.has_value());
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::connected);
  EXPECT_FALSE(flow_->canChangeModes());
  EXPECT_EQ(EngineState(), QStringLiteral("connected"));
  EXPECT_EQ(Proxy().enable, 1u);

  TapAndWait(HongKong());
  EXPECT_EQ(flow_->vpnController(), nullptr);
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::idle);
  EXPECT_EQ(EngineState(), QStringLiteral("idle"));
  EXPECT_EQ(Proxy(), testing::kUserProxy);
}

TEST_F(AuthenticatedHomeFlowTest, MirrorsATunnelLeftUpByAnEarlierFlowAndDisconnectsIt) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  TapAndWait(HongKong());
  ASSERT_EQ(EngineState(), QStringLiteral("connected"));
  // Ending the flow leaves the tunnel alone; a new one (an application restart) finds it.
  flow_.reset();
  ASSERT_EQ(EngineState(), QStringLiteral("connected"));
  StartFlow();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return flow_->_homeTunnelState() == TunnelState::connected; }, 3000));
  EXPECT_EQ(flow_->vpnController(), nullptr);
  EXPECT_FALSE(flow_->canChangeModes());

  // The poll follows the native side while no controller exists.
  ASSERT_EQ(runtime_->Disconnect().ok, true);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return flow_->_homeTunnelState() == TunnelState::idle; }, 3000));
  const CountrySummary hk = HongKong();
  TapAndWait(hk);
  ASSERT_EQ(EngineState(), QStringLiteral("connected"));
  flow_.reset();
  StartFlow();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return flow_->_homeTunnelState() == TunnelState::connected; }, 3000));
  TapAndWait(hk);
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::idle);
  EXPECT_EQ(flow_->state().step, HomeFlowStep::countries);
  EXPECT_EQ(EngineState(), QStringLiteral("idle"));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(AuthenticatedHomeFlowTest, ShowsTheNativeCodeOfAFailedConnect) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  UseInstantExitKernel(7);
  TapAndWait(HongKong());
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], QStringLiteral("连接失败（错误码：mihomo_exited）代理内核未能启动。\n"
                                        "Mihomo exited immediately after startup.\n7"));
  ASSERT_NE(flow_->vpnController(), nullptr);
  EXPECT_EQ(flow_->vpnController()->state().tunnelState(), TunnelState::error);
  EXPECT_FALSE(flow_->_isQuickConnectBusy());
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::error);

  // The next tap re-reads the failed controller first, then connects.
  UseStandInKernel();
  TapAndWait(HongKong());
  EXPECT_EQ(flow_->vpnController()->state().tunnelState(), TunnelState::connected);
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(AuthenticatedHomeFlowTest, StopsAConnectWithoutAnActiveSubscription) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/false));
  TapAndWait(HongKong());
  EXPECT_EQ(notices_, std::vector<QString>{QStringLiteral("请先开通订阅")});
  EXPECT_EQ(flow_->state().step, HomeFlowStep::account);
  EXPECT_EQ(flow_->vpnController(), nullptr);
  EXPECT_TRUE(countdowns_.empty());
  EXPECT_EQ(EngineState(), QStringLiteral("idle"));

  // A membership obtained elsewhere is noticed by the gate's refresh.
  const auto answer = server_->Call("POST", "/api/v1/redeem/free-week", nlohmann::json::object(),
                                    auth_->state().tokens->accessToken().toStdString());
  ASSERT_EQ(answer.status, 200) << answer.text;
  notices_.clear();
  ASSERT_TRUE(AwaitWithin(Handlers()._showCountrySelection()));
  EXPECT_EQ(flow_->state().step, HomeFlowStep::countrySelection);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(AuthenticatedHomeFlowTest, RefreshesASessionThatExpiresDuringTheCountdown) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  const QString before = auth_->state().tokens->accessToken();
  auto run = Handlers()._handleCountrySelected(HongKong());
  // The service's clock passes the access token's lifetime.
  ASSERT_EQ(server_->Call("POST", "/dev/clock", nlohmann::json{{"advance_seconds", 3601}}).status,
            200);
  ASSERT_TRUE(AwaitWithin(std::move(run), seconds(40)));
  EXPECT_TRUE(notices_.empty()) << notices_.front().toStdString();
  EXPECT_NE(auth_->state().tokens->accessToken(), before);
  EXPECT_EQ(EngineState(), QStringLiteral("connected"));
}

TEST_F(AuthenticatedHomeFlowTest, ConnectsFromTheTrayThroughTheSamePath) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  Handlers()._showAccount();
  plugin_->RequestTrayConnect();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return EngineState() == QStringLiteral("connected") && !flow_->_isQuickConnectBusy(); },
      40000));
  EXPECT_EQ(flow_->state().step, HomeFlowStep::countries);
  EXPECT_EQ(countdowns_, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(flow_->vpnController()->state().tunnelState(), TunnelState::connected);
  // While connected the tray's request does nothing.
  plugin_->RequestTrayConnect();
  QTest::qWait(300);
  EXPECT_EQ(flow_->vpnController()->state().tunnelState(), TunnelState::connected);
  TapAndWait(HongKong());

  // A region missing from the catalogue opens the region list instead.
  Handlers()._handlePreferredCountrySelected(
      CountrySummary(QStringLiteral("ZZ"), QStringLiteral("?")));
  plugin_->RequestTrayConnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow_->state().step == HomeFlowStep::countrySelection; },
                              30000));
  EXPECT_EQ(EngineState(), QStringLiteral("idle"));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(AuthenticatedHomeFlowTest, SignOutDuringTheCountdownEndsTheRunFirst) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  auto run = Handlers()._handleCountrySelected(HongKong());
  ASSERT_TRUE(QTest::qWaitFor([&] { return countdowns_.size() == 2; }, 30000));
  auto logout = Handlers()._handleLogout();
  EXPECT_TRUE(flow_->state().signingOut);
  ASSERT_TRUE(AwaitWithin(std::move(run), seconds(10)));
  ASSERT_TRUE(AwaitWithin(std::move(logout), seconds(10)));
  EXPECT_EQ(flow_->vpnController(), nullptr);
  EXPECT_FALSE(auth_->state().isAuthenticated());
  EXPECT_FALSE(flow_->state().signingOut);
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(EngineState(), QStringLiteral("idle"));
}

TEST_F(AuthenticatedHomeFlowTest, DropsAConnectResultThatArrivesAfterTheFlowEnded) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  auto run = Handlers()._handleCountrySelected(HongKong());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return EngineState() == QStringLiteral("connecting"); }, 30000));
  flow_->dispose();
  const int changes = changes_;
  ASSERT_TRUE(AwaitWithin(std::move(run), seconds(40)));
  // The engine finished the connect; the flow neither changed nor spoke afterwards.
  EXPECT_EQ(EngineState(), QStringLiteral("connected"));
  EXPECT_EQ(changes_, changes);
  EXPECT_TRUE(notices_.empty());

  // Deleting the flow outright while a connect runs is as safe.
  runtime_->Disconnect();
  StartFlow();
  auto second = Handlers()._handleCountrySelected(HongKong());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return EngineState() == QStringLiteral("connecting"); }, 30000));
  flow_.reset();
  ASSERT_TRUE(AwaitWithin(std::move(second), seconds(40)));
  EXPECT_TRUE(QTest::qWaitFor([] { return !plugin_->IsBusy(); }, 30000));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(AuthenticatedHomeFlowTest, PausesThePollWhileHiddenAndReadsTheTunnelOnReturn) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  TapAndWait(HongKong());
  flow_.reset();
  StartFlow();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return flow_->_homeTunnelState() == TunnelState::connected; }, 3000));

  // Nothing of the application is on screen: the tunnel's end goes unread.
  AnnounceApplicationState(Qt::ApplicationHidden);
  ASSERT_TRUE(runtime_->Disconnect().ok);
  QTest::qWait(3000);
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::connected);
  // Back in the foreground it is read at once, well before the next 2-second tick.
  AnnounceApplicationState(Qt::ApplicationActive);
  EXPECT_TRUE(QTest::qWaitFor([&] { return flow_->_homeTunnelState() == TunnelState::idle; }, 900));

  // Another window has the focus, but this one may still be on screen: the poll goes on, here
  // through the controller of a new connect.
  AnnounceApplicationState(Qt::ApplicationInactive);
  TapAndWait(HongKong());
  ASSERT_EQ(flow_->_homeTunnelState(), TunnelState::connected);
  ASSERT_TRUE(runtime_->Disconnect().ok);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return flow_->_homeTunnelState() == TunnelState::idle; }, 3000));
  AnnounceApplicationState(Qt::ApplicationActive);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(AuthenticatedHomeFlowTest, TheApplicationsEndTakesTheTunnelDownUnlessTheFlowEnded) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  TapAndWait(HongKong());
  // A flow that ended no longer answers the application's lifecycle.
  flow_->dispose();
  AnnounceApplicationEnd();
  QTest::qWait(500);
  EXPECT_EQ(EngineState(), QStringLiteral("connected"));

  // Without a controller the native side is asked directly.
  flow_.reset();
  StartFlow();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return flow_->_homeTunnelState() == TunnelState::connected; }, 3000));
  AnnounceApplicationEnd();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return EngineState() == QStringLiteral("idle") &&
               flow_->_homeTunnelState() == TunnelState::idle;
      },
      30000));

  // A connected controller disconnects itself.
  TapAndWait(HongKong());
  ASSERT_EQ(flow_->vpnController()->state().tunnelState(), TunnelState::connected);
  AnnounceApplicationEnd();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return EngineState() == QStringLiteral("idle") &&
               flow_->vpnController()->state().tunnelState() == TunnelState::idle;
      },
      30000));
  EXPECT_TRUE(notices_.empty()) << notices_.front().toStdString();
}

TEST_F(AuthenticatedHomeFlowTest, SubscribingToAPlanOpensItsPaymentPageUntilClosed) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/false));
  const auto plans = AwaitWithin(subscriptions_->listPlans());
  ASSERT_TRUE(plans.has_value() && !plans->isEmpty());
  const SubscriptionPlan plan = plans->front();
  auto subscribe = Handlers()._handleSubscribePlan(plan);
  EXPECT_TRUE(flow_->state().subscribing);
  EXPECT_FALSE(flow_->canNavigate());
  // A second tap while the order is being made asks for nothing more.
  ASSERT_TRUE(AwaitWithin(Handlers()._handleSubscribePlan(plan), seconds(1)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator_.pages.empty(); }, 30000));
  QTest::qWait(200);
  ASSERT_EQ(navigator_.pages.size(), 1u);
  PaymentPageActions* payment = navigator_.actionsOf<PaymentPageActions>(0);
  ASSERT_NE(payment, nullptr);
  EXPECT_EQ(payment->order.planId(), plan.id());
  EXPECT_EQ(payment->order.status(), QStringLiteral("pending"));

  // The transfer confirms; the page's next poll reads it and has the membership refreshed.
  const std::string orderId = payment->order.id().toStdString();
  ASSERT_EQ(server_->Call("POST", "/dev/orders/" + orderId + "/pay").status, 200);
  const auto reloaded = AwaitOutcome(payment->reload());
  ASSERT_TRUE(reloaded.value.has_value()) << ErrorText(reloaded.error).toStdString();
  EXPECT_TRUE(reloaded.value->isPaid());
  EXPECT_EQ(AwaitError(payment->afterPayment()), nullptr);
  ASSERT_TRUE(auth_->state().user->expiresAt().has_value());
  EXPECT_GT(*auth_->state().user->expiresAt(), QDateTime::currentDateTimeUtc().addDays(20));

  // The purchase lasts until the page goes: here by its way home after paying.
  EXPECT_TRUE(flow_->state().subscribing);
  Handlers()._showAccount();
  payment->showHome();
  ASSERT_TRUE(AwaitWithin(std::move(subscribe)));
  EXPECT_EQ(navigator_.removed, std::vector<int>{navigator_.pages[0].route.id});
  EXPECT_EQ(flow_->state().step, HomeFlowStep::countries);
  EXPECT_FALSE(flow_->state().subscribing);
  EXPECT_TRUE(notices_.empty()) << notices_.front().toStdString();
  const auto orders = AwaitWithin(subscriptions_->listOrders(auth_->state().tokens->accessToken()));
  ASSERT_TRUE(orders.has_value());
  EXPECT_EQ(orders->size(), 1);
}

TEST_F(AuthenticatedHomeFlowTest, PagesOpenedForOneUserRefuseToActForTheNext) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  const auto plans = AwaitWithin(subscriptions_->listPlans());
  ASSERT_TRUE(plans.has_value() && !plans->isEmpty());
  auto subscribe = Handlers()._handleSubscribePlan(plans->front());
  ASSERT_TRUE(QTest::qWaitFor([&] { return navigator_.pages.size() == 1; }, 30000));
  auto orders = Handlers()._showOrders();
  ASSERT_EQ(navigator_.pages.size(), 2u);
  PaymentPageActions payment = *navigator_.actionsOf<PaymentPageActions>(0);
  OrderListPageActions list = *navigator_.actionsOf<OrderListPageActions>(1);
  // An access token that expired meanwhile is refreshed once, without the page noticing.
  const QString expired = auth_->state().tokens->accessToken();
  ASSERT_EQ(server_->Call("POST", "/dev/clock", nlohmann::json{{"advance_seconds", 3601}}).status,
            200);
  const auto listed = AwaitOutcome(list.load());
  ASSERT_TRUE(listed.value.has_value()) << ErrorText(listed.error).toStdString();
  ASSERT_EQ(listed.value->size(), 1);
  EXPECT_NE(auth_->state().tokens->accessToken(), expired);

  // Another user signs in on the account page.
  const std::string other = "other-" + email_.toStdString();
  server_->RegisterAccount(other, kPassword.toStdString(), "other-device");
  ASSERT_TRUE(AwaitWithin(Handlers()._handleLogin(QString::fromStdString(other), kPassword)));
  ASSERT_EQ(auth_->state().user->email(), QString::fromStdString(other));
  // Both pages close, the newest first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return navigator_.removed.size() == 2; }, 30000));
  EXPECT_EQ(navigator_.removed,
            (std::vector<int>{navigator_.pages[1].route.id, navigator_.pages[0].route.id}));
  ASSERT_TRUE(AwaitWithin(std::move(orders)));
  ASSERT_TRUE(AwaitWithin(std::move(subscribe)));

  // What the closing pages still ask is refused instead of done for the new user.
  EXPECT_EQ(ErrorText(AwaitOutcome(list.load()).error),
            QStringLiteral("登录已变更，请重新打开页面"));
  EXPECT_EQ(ErrorText(AwaitError(list.open(listed.value->front()))),
            QStringLiteral("登录已变更，请重新打开页面"));
  EXPECT_EQ(ErrorText(AwaitOutcome(payment.reload()).error), QStringLiteral("登录已变更"));
  EXPECT_EQ(AwaitError(payment.afterPayment()), nullptr);
  EXPECT_EQ(navigator_.pages.size(), 2u);
  EXPECT_FALSE(flow_->state().subscribing);
  EXPECT_TRUE(notices_.empty()) << notices_.front().toStdString();
}

TEST_F(AuthenticatedHomeFlowTest, SigningOutWhileConnectedTakesTheTunnelDownAndRevokes) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  const std::string refreshToken = auth_->state().tokens->refreshToken().toStdString();
  TapAndWait(HongKong());
  ASSERT_EQ(EngineState(), QStringLiteral("connected"));
  ASSERT_TRUE(AwaitWithin(Handlers()._handleLogout(), seconds(20)));
  EXPECT_EQ(EngineState(), QStringLiteral("idle"));
  EXPECT_EQ(Proxy(), testing::kUserProxy);
  EXPECT_FALSE(auth_->state().isAuthenticated());
  EXPECT_EQ(flow_->vpnController(), nullptr);
  EXPECT_FALSE(flow_->state().signingOut);
  EXPECT_TRUE(notices_.empty()) << notices_.front().toStdString();
  EXPECT_EQ(
      server_->Call("POST", "/api/v1/auth/refresh", nlohmann::json{{"refresh_token", refreshToken}})
          .status,
      401);
}

TEST_F(AuthenticatedHomeFlowTest, RemovingAnotherDeviceKeepsTheSessionAndRemovingThisOneEndsIt) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  // The same account on a laptop.
  const auto laptop = server_->Call("POST", "/api/v1/auth/login",
                                    nlohmann::json{{"email", email_.toStdString()},
                                                   {"password", kPassword.toStdString()},
                                                   {"device_id", "laptop"},
                                                   {"device_name", "laptop 设备"}});
  ASSERT_EQ(laptop.status, 200) << laptop.text;
  const std::string laptopToken = laptop.body.at("data").at("tokens").at("access_token");
  ASSERT_EQ(server_
                ->Call("POST", "/api/v1/devices/current",
                       nlohmann::json{{"device_id", "laptop"}, {"device_name", "laptop 设备"}},
                       laptopToken)
                .status,
            200);
  TapAndWait(HongKong());
  ASSERT_EQ(EngineState(), QStringLiteral("connected"));

  auto page = Handlers()._showDevices();
  ASSERT_EQ(navigator_.pages.size(), 1u);
  DevicePageActions devices = *navigator_.actionsOf<DevicePageActions>(0);
  const auto snapshot = AwaitOutcome(devices.load());
  ASSERT_TRUE(snapshot.value.has_value()) << ErrorText(snapshot.error).toStdString();
  ASSERT_EQ(snapshot.value->devices.size(), 2);
  const QString ownId = *AwaitWithin(identity_->readOrCreate());
  const BoundDevice& first = snapshot.value->devices[0];
  const BoundDevice& second = snapshot.value->devices[1];
  const BoundDevice own = first.deviceId() == ownId ? first : second;
  const BoundDevice other = first.deviceId() == ownId ? second : first;
  ASSERT_EQ(other.deviceId(), QStringLiteral("laptop"));

  EXPECT_EQ(ErrorText(AwaitError(devices.remove(other))), QStringLiteral("(nothing raised)"));
  EXPECT_TRUE(auth_->state().isAuthenticated());
  EXPECT_EQ(EngineState(), QStringLiteral("connected"));

  // This installation: the tunnel goes down, then the binding, and the session ends here.
  EXPECT_EQ(ErrorText(AwaitError(devices.remove(own), seconds(20))),
            QStringLiteral("(nothing raised)"));
  EXPECT_EQ(EngineState(), QStringLiteral("idle"));
  EXPECT_FALSE(auth_->state().isAuthenticated());
  EXPECT_FALSE(flow_->state().signingOut);
  ASSERT_TRUE(AwaitWithin(std::move(page)));
  EXPECT_EQ(navigator_.removed, std::vector<int>{navigator_.pages[0].route.id});
  EXPECT_TRUE(notices_.empty()) << notices_.front().toStdString();
}

TEST_F(AuthenticatedHomeFlowTest, ARedeemCodeExtendsTheMembershipOnceAndLetsTheGatePass) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/false));
  const auto minted = server_->Call("POST", "/dev/redeem-codes", nlohmann::json{{"days", 30}});
  ASSERT_EQ(minted.status, 201) << minted.text;
  const QString code = QString::fromStdString(minted.body.at("data").at("code"));
  ASSERT_TRUE(AwaitWithin(Handlers()._handleApplyRedeemCode(code)));
  ASSERT_TRUE(AwaitWithin(Handlers()._handleApplyRedeemCode(code)));
  EXPECT_EQ(notices_, (std::vector<QString>{QStringLiteral("兑换成功，已增加 30 天有效期"),
                                            QStringLiteral("该兑换码已被使用。")}));
  EXPECT_FALSE(flow_->state().redeeming);
  // The new membership end applies at once, so the gate opens the region list.
  notices_.clear();
  ASSERT_TRUE(AwaitWithin(Handlers()._showCountrySelection()));
  EXPECT_EQ(flow_->state().step, HomeFlowStep::countrySelection);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(AuthenticatedHomeFlowTest, RefusesModeChangesWhileConnectedAndUsesThemAfterwards) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  TapAndWait(HongKong());
  ASSERT_EQ(EngineState(), QStringLiteral("connected"));
  ASSERT_TRUE(AwaitWithin(Handlers()._changeWindowsCapture(WindowsCaptureMode::tun)));
  ASSERT_TRUE(AwaitWithin(Handlers()._changeWindowsMode(MihomoRoutingMode::global)));
  EXPECT_EQ(notices_, (std::vector<QString>{QStringLiteral("无法切换网络模式，请先断开连接"),
                                            QStringLiteral("无法保存连接模式，请稍后重试")}));
  EXPECT_EQ(flow_->vpnPlatform().captureMode(), WindowsCaptureMode::systemProxy);
  EXPECT_EQ(flow_->vpnPlatform().routingMode(), MihomoRoutingMode::smart);
  const auto unchanged = AwaitWithin(store_->read(QStringLiteral("windows_routing_mode")));
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(*unchanged, std::nullopt);
  EXPECT_EQ(EngineState(), QStringLiteral("connected"));

  TapAndWait(HongKong());
  ASSERT_TRUE(flow_->canChangeModes());
  notices_.clear();
  ASSERT_TRUE(AwaitWithin(Handlers()._changeWindowsMode(MihomoRoutingMode::global)));
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(flow_->vpnPlatform().routingMode(), MihomoRoutingMode::global);
  const auto stored = AwaitWithin(store_->read(QStringLiteral("windows_routing_mode")));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, std::optional(QStringLiteral("global")));
  // The next connect carries the new routing mode to the engine.
  TapAndWait(HongKong());
  ASSERT_EQ(EngineState(), QStringLiteral("connected")) << ::testing::PrintToString(notices_);
  const std::string config = ReadFile(runtime_folder() / "mihomo.yaml");
  EXPECT_NE(config.find("MATCH,PROXY"), std::string::npos);
  EXPECT_EQ(config.find("GEOSITE,cn,DIRECT"), std::string::npos);
}

TEST_F(AuthenticatedHomeFlowTest, ChoosingTunWithoutItsServiceSaysHowToGetItAndOffersTheProxy) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  const QString missing =
      chineseText(UserError::tunServiceUnavailable) + QStringLiteral(" [改用系统代理]");
  ASSERT_TRUE(AwaitWithin(Handlers()._changeWindowsCapture(WindowsCaptureMode::tun)));
  EXPECT_EQ(flow_->vpnPlatform().captureMode(), WindowsCaptureMode::tun);
  EXPECT_EQ(notices_, std::vector<QString>{missing});

  // The orb's tap says the same at once instead of trying for seconds.
  notices_.clear();
  TapAndWait(HongKong());
  EXPECT_EQ(notices_, std::vector<QString>{missing});
  EXPECT_TRUE(countdowns_.empty());
  EXPECT_EQ(flow_->vpnController(), nullptr);

  // The notice's own action puts the system proxy back, and the next tap connects.
  ASSERT_TRUE(noticeAction_);
  noticeAction_();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return flow_->vpnPlatform().captureMode() == WindowsCaptureMode::systemProxy; }, 5000));
  notices_.clear();
  TapAndWait(HongKong());
  EXPECT_EQ(EngineState(), QStringLiteral("connected")) << ::testing::PrintToString(notices_);
}

TEST_F(AuthenticatedHomeFlowTest, ANewSessionStartsWithAnIdleOrbAfterAFailedConnect) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/true));
  SetKernelSwitches("exit_after_start=7\n");
  TapAndWait(HongKong());
  ASSERT_EQ(flow_->_homeTunnelState(), TunnelState::error);
  SetKernelSwitches("");

  ASSERT_TRUE(AwaitWithin(Handlers()._handleLogout(), seconds(20)));
  ASSERT_TRUE(AwaitWithin(Handlers()._handleLogin(email_, kPassword), seconds(20)));
  ASSERT_TRUE(auth_->state().isAuthenticated());
  // The engine still reports the old failure; the polls that read it leave the orb idle.
  ASSERT_EQ(EngineState(), QStringLiteral("error"));
  ASSERT_TRUE(AwaitWithin(Handlers()._pollTick()));
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::idle);

  // So does a flow made afresh for a later session.
  flow_.reset();
  ASSERT_NO_FATAL_FAILURE(StartFlow());
  ASSERT_TRUE(AwaitWithin(Handlers()._pollTick()));
  EXPECT_EQ(flow_->_homeTunnelState(), TunnelState::idle);
}

// The signed-in pages as the view feeds them, with a plan catalogue and orders served slowly.
TEST_F(AuthenticatedHomeFlowTest, ThePlanPageShowsTheOrderUnderWayAndTakesNoSecondTap) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/false));
  flow_.reset();
  testing::ScriptedHttpServer slow;
  slow.script("GET", "/api/v1/plans",
              {.body = R"({"data":[{"id":"monthly","name":"月度会员","duration_days":30,)"
                       R"("price_cents":990},{"id":"yearly","name":"年度会员",)"
                       R"("duration_days":365,"price_cents":9900}]})"});
  slow.script("POST", "/api/v1/orders",
              {.body = R"({"data":{"id":"ord-1","plan_id":"monthly","plan_name":"月度会员",)"
                       R"("status":"pending","address":"TXYZabc123","payment_method":"usdt",)"
                       R"("asset":"USDT","network":"TRON","amount_units":"9900000",)"
                       R"("received_units":"0","expires_at":"2030-01-01T00:30:00Z"}})",
               .delay = std::chrono::milliseconds(1500)});
  auto billing = std::make_shared<SubscriptionRepository>(slow.baseUrl(), store_);
  AuthenticatedHomeFlowConfig config = Config();
  config.subscriptionRepository = billing.get();
  theme::apply(*qApp);
  AuthenticatedHomeFlowView view(std::move(config), billing, [](const QString&) {});
  view.resize(1280, 720);
  view.show();

  QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("renew")), Qt::LeftButton);
  QList<PlanCard*> cards;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        cards = view.findChildren<PlanCard*>();
        return cards.size() == 2;
      },
      10000));
  QTest::mouseClick(cards[0], Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards[0]->isBusy(); }, 1000));
  EXPECT_FALSE(cards[1]->isBusy());
  QTest::mouseClick(cards[0], Qt::LeftButton);
  QTest::mouseClick(cards[1], Qt::LeftButton);
  QTest::qWait(100);
  saveScreenshot(view, QStringLiteral("plans_ordering"));

  // The order arrives, its payment page opens; the second and third taps asked for nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator_.pages.empty(); }, 10000));
  QTest::qWait(200);
  EXPECT_EQ(navigator_.pages.size(), 1u);
  int orders = 0;
  for (const auto& request : slow.requests()) orders += request.method == "POST" ? 1 : 0;
  EXPECT_EQ(orders, 1);
  navigator_.close(navigator_.pages[0].route.id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cards[0]->isBusy(); }, 5000));
}

TEST_F(AuthenticatedHomeFlowTest, TheRegionListChecksTheMembershipOnceAtATime) {
  ASSERT_NO_FATAL_FAILURE(SignUp(/*member=*/false));
  auto first = Handlers()._showCountrySelection();
  EXPECT_TRUE(flow_->state().checkingRegionAccess);
  // A second tap while the check runs asks for nothing more.
  ASSERT_TRUE(AwaitWithin(Handlers()._showCountrySelection(), seconds(1)));
  EXPECT_TRUE(flow_->state().checkingRegionAccess);
  ASSERT_TRUE(AwaitWithin(std::move(first)));
  EXPECT_FALSE(flow_->state().checkingRegionAccess);
  EXPECT_EQ(flow_->state().step, HomeFlowStep::account);
  EXPECT_EQ(notices_, std::vector<QString>{QStringLiteral("请先登录并开通订阅")});
}

}  // namespace
}  // namespace yunfan
