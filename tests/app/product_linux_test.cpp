// The whole product in one process, assembled as the desktop program assembles it: the main
// window with the real engine, channel plug-in and stand-in kernel, the application mounted
// through start-up, against the development account service, driven through its pages. The exit
// probe goes where scripts/run sends it: the development service's own loopback HTTPS endpoint,
// trusted through the development setting that only debug builds read.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <functional>

#include "app/app.h"
#include "app/flow/authenticated_home_flow.h"
#include "app/flow/flow_test_access.h"
#include "app/home/authenticated_home_flow_view.h"
#include "app/router/app_navigator.h"
#include "app/router/app_router_delegate.h"
#include "core/device/keychain_secure_store.h"
#include "desktop/desktop_fixture_linux.h"
#include "desktop/window/interactive_program.h"
#include "desktop/window/main_window.h"
#include "features/account/presentation/account_screen.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/presentation/register_screen.h"
#include "features/updates/presentation/update_gate.h"
#include "features/vpn/presentation/home_screen.h"
#include "features/vpn/presentation/widgets/connect_orb.h"
#include "probe_server.h"
#include "shared/widgets/windows_desktop_shell.h"
#include "support/application_state.h"
#include "support/await_within.h"
#include "support/screenshot.h"
#include "support/secret_service_test.h"
#include "support/temporary_directory.h"
#include "tools/devserver/running_devserver.h"

namespace yunfan {
namespace {

// The secure store's Secret Service client answers through GLib's main loop, which Qt's loop runs
// only with GLib integration on; the desktop fixture turns it off for the keyfile backend's
// sake, so this process turns it back on (before main creates the application).
const bool kQtWithGlib = (::unsetenv("QT_NO_GLIB"), true);

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::AwaitWithin;

// The visible button reading `text`, under `root` or in any open dialog.
QAbstractButton* Button(QWidget* root, const QString& text) {
  QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible())
      buttons += top->findChildren<QAbstractButton*>();
  }
  for (QAbstractButton* button : buttons) {
    if (button->isVisible() && (button->text() == text || button->accessibleName() == text))
      return button;
  }
  return nullptr;
}

class ProductTest : public testing::DesktopFixture {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(testing::LazySecretServiceEnvironment::Get().error().toStdString(), "");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    DesktopFixture::SetUpTestSuite();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  }
};

TEST_F(ProductTest, RegistersClaimsTheFreeWeekConnectsDisconnectsAndSignsOut) {
  testing::RunningDevServer server;
  const QByteArray base = QByteArray::fromStdString(server.BaseUrl());
  qputenv("YUNFAN_ACCOUNT_BASE_URL", base);
  qputenv("YUNFAN_WEB_HOST", base);
  App::configure(*qApp);

  // The development probe, reached by the stand-in kernel as it is asked, with no redirect.
  testing::TemporaryDirectory probeFolder;
  const devserver::ProbeCertificates probeFiles =
      devserver::EnsureProbeCertificates(probeFolder.path());
  devserver::ProbeServer probe(probeFiles);
  const int probePort = probe.Bind("127.0.0.1", 0);
  ASSERT_GT(probePort, 0);
  probe.ServeInBackground();
  qputenv("YUNFAN_PROBE_HOST", QByteArray("127.0.0.1:") + QByteArray::number(probePort));
  qputenv("YUNFAN_DEV_PROBE_CA", QByteArray::fromStdString(probeFiles.authority.string()));
  std::filesystem::remove(kernel_home() / "fake-kernel.conf");
  // The program's own settings, as yunfan_client makes them.
  EngineSettings engineSettings = EngineSettings::Defaults();
#ifdef YUNFAN_DEVELOPMENT_SETTINGS
  ASSERT_EQ(engineSettings.probe_extra_ca_file, probeFiles.authority.string());
#else
  // Only debug builds read the development setting; others are given the CA as tests are.
  EXPECT_EQ(engineSettings.probe_extra_ca_file, "");
  engineSettings.probe_extra_ca_file = probeFiles.authority.string();
#endif

  {
    auto store = std::make_shared<KeychainSecureStore>();
    const auto read = AwaitWithin(store->read(QStringLiteral("auth_session_tokens")), seconds(10));
    ASSERT_TRUE(read.has_value()) << "the secure store did not answer";
  }
  std::unique_ptr<App> app;
  MainWindow window(std::move(engineSettings));
  window.setGeometry(10, 10, 1280, 720);
  app = MountApplication(window);
  ASSERT_NE(app, nullptr);
  AppRouterDelegate& router = app->router().routerDelegate();
  // The first frame is the splash, while the (empty) store is read.
  EXPECT_EQ(router.currentPath().route, AppRoute::splash);
  showActive(window);
  auto* gate = window.findChild<UpdateGate*>();
  ASSERT_NE(gate, nullptr);
  auto* navigator = window.findChild<AppNavigator*>();
  ASSERT_NE(navigator, nullptr);

  const AuthController& auth = app->router().authController();
  ASSERT_TRUE(QTest::qWaitFor([&] { return router.currentPath().route == AppRoute::login; }, 30000))
      << "session status " << static_cast<int>(auth.state().status) << " "
      << (auth.state().error ? auth.state().error->message().toStdString() : std::string());
  QTest::qWait(100);
  saveScreenshot(window, QStringLiteral("1-login"));

  // Registration with the mailed code.
  navigator->findChild<QAbstractButton*>(QStringLiteral("switchToRegister"))->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return navigator->findChild<RegisterScreen*>() != nullptr; }, 30000));
  auto* page = navigator->findChild<RegisterScreen*>();
  const QString email = QStringLiteral("e2e.member@example.test");
  page->findChild<QWidget*>(QStringLiteral("email"))->findChild<QLineEdit*>()->setText(email);
  page->findChild<QAbstractButton*>(QStringLiteral("sendCode"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->codeSent(); }, 30000));
  const std::string code = server.MailedCode(email.toStdString(), "registration");
  page->findChild<QWidget*>(QStringLiteral("code"))
      ->findChild<QLineEdit*>()
      ->setText(QString::fromStdString(code));
  page->findChild<QWidget*>(QStringLiteral("password"))
      ->findChild<QLineEdit*>()
      ->setText(QStringLiteral("correct horse 1"));
  saveScreenshot(window, QStringLiteral("2-register"));
  page->findChild<QAbstractButton*>(QStringLiteral("submit"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return router.currentPath().route == AppRoute::home; }, 30000));
  auto* home = navigator->findChild<AuthenticatedHomeFlowView*>();
  ASSERT_NE(home, nullptr);
  AuthenticatedHomeFlow& flow = home->flow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow.state().preferencesLoaded; }, 30000));
  QTest::qWait(300);
  saveScreenshot(window, QStringLiteral("3-home-signed-in"));

  // The free week from the redeem page, reached through the account page.
  home->shell().setSelectedIndex(3);
  AuthenticatedHomeFlowTestAccess{flow}._showAccount();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Button(home, QStringLiteral("兑换券")) != nullptr; }, 30000));
  {
    auto* account = home->findChild<AccountScreen*>();
    ASSERT_NE(account, nullptr);
    const QScrollBar* bar = account->findChild<QScrollArea*>()->verticalScrollBar();
    QTest::qWait(100);
    EXPECT_FALSE(bar->isVisible()) << "the account page fits the default window";
  }
  saveScreenshot(window, QStringLiteral("4-account"));
  Button(home, QStringLiteral("兑换券"))->click();
  ASSERT_EQ(flow.state().step, HomeFlowStep::redeem);
  EXPECT_EQ(home->shell().selectedIndex(), 3) << "the rail stays on the page redeeming came from";
  const auto before = flow.authState().user->expiresAt();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return home->findChild<QAbstractButton*>(QStringLiteral("ClaimButton")); }, 30000));
  home->findChild<QAbstractButton*>(QStringLiteral("ClaimButton"))->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !flow.state().redeeming && flow.authState().user->expiresAt() != before; },
      30000));
  ASSERT_TRUE(flow.authState().user->expiresAt().has_value());
  EXPECT_GT(*flow.authState().user->expiresAt(), QDateTime::currentDateTimeUtc().addDays(7));
  saveScreenshot(window, QStringLiteral("5-free-week"));

  // Connect from the orb on the home page.
  AuthenticatedHomeFlowTestAccess{flow}._showCountries();
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->findChild<HomeScreen*>() != nullptr; }, 30000));
  auto* homeScreen = home->findChild<HomeScreen*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return homeScreen->orb().isEnabled(); }, 30000));
  homeScreen->orb().click();
  // While the quick connect runs the shell offers no navigation.
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow._isQuickConnectBusy(); }, 5000));
  EXPECT_FALSE(flow.canNavigate());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return flow._homeTunnelState() == TunnelState::connected; }, 45000));
  EXPECT_EQ(homeScreen->orb().headline(), QStringLiteral("已抵彼岸"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.tray_tool_tip() == QStringLiteral("Yunfan - 已连接"); }, 3000));
  const testing::ProxyValues connected = Proxy();
  EXPECT_EQ(connected.enable, 1u);
  ASSERT_TRUE(connected.server.has_value());
  EXPECT_NE(connected.server->find("127.0.0.1"), std::string::npos) << *connected.server;
  // The mode switches are withheld while connected.
  EXPECT_FALSE(flow.canChangeModes());
  QTest::qWait(1600);
  saveScreenshot(window, QStringLiteral("6-connected"));

  // Disconnect from the orb: the user's own settings come back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return homeScreen->orb().isEnabled(); }, 5000));
  homeScreen->orb().click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return flow._homeTunnelState() != TunnelState::connected && !flow._isQuickConnectBusy() &&
               window.tray_tool_tip() == QStringLiteral("Yunfan - 未连接");
      },
      30000));
  EXPECT_EQ(Proxy(), testing::kUserProxy);
  saveScreenshot(window, QStringLiteral("7-disconnected"));

  // Sign out from the account page.
  AuthenticatedHomeFlowTestAccess{flow}._showAccount();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Button(home, QStringLiteral("退出登录")) != nullptr; }, 30000));
  Button(home, QStringLiteral("退出登录"))->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Button(home, QStringLiteral("确认退出")) != nullptr; }, 30000));
  Button(home, QStringLiteral("确认退出"))->click();
  const bool signedOut =
      QTest::qWaitFor([&] { return router.currentPath().route == AppRoute::login; }, 30000);
  if (!signedOut) saveScreenshot(window, QStringLiteral("8-sign-out-failed"));
  ASSERT_TRUE(signedOut) << "session status " << static_cast<int>(auth.state().status)
                         << " signing out " << flow.state().signingOut;
  EXPECT_FALSE(app->router().authController().state().isAuthenticated());
  QTest::qWait(100);
  saveScreenshot(window, QStringLiteral("8-signed-out"));
  (void)gate;
}

}  // namespace
}  // namespace yunfan
