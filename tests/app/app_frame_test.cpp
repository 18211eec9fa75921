// The router's guard and route texts, and the update gate against the development service's
// release manifest.

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <memory>

#include "app/app.h"
#include "app/home/authenticated_home_flow_view.h"
#include "app/router/app_navigator.h"
#include "app/router/app_route.h"
#include "app/router/app_router_delegate.h"
#include "codec/in_process_messenger.h"
#include "features/auth/domain/auth_state.h"
#include "features/auth/presentation/auth_form_widgets.h"
#include "features/auth/presentation/password_reset_screen.h"
#include "features/updates/data/release_manifest.h"
#include "features/updates/presentation/update_gate.h"
#include "shared/theme/app_theme.h"
#include "support/failing_secure_store.h"
#include "support/screenshot.h"
#include "tools/devserver/running_devserver.h"

namespace {

using std::chrono::milliseconds;

// The first loop shows how exact the match is: a trailing slash or upper case makes a text
// unknown, and unknown texts, the empty one included, parse to home, while a query is ignored. So
// "/register/" gives home but "/login?next=1" gives login.
TEST(AppRouteInformationParser, ReadsAndWritesTheRouteTexts) {
  struct Case {
    const char* text;
    AppRoute route;
  };
  for (const Case& row : {Case{"/splash", AppRoute::splash}, Case{"/login", AppRoute::login},
                          Case{"/register", AppRoute::register_}, Case{"/", AppRoute::home},
                          Case{"/register/", AppRoute::home}, Case{"/LOGIN", AppRoute::home},
                          Case{"/login?next=1", AppRoute::login}, Case{"", AppRoute::home},
                          Case{"/anything", AppRoute::home}}) {
    EXPECT_EQ(AppRouteInformationParser::parseRouteInformation(QString::fromUtf8(row.text)).route,
              row.route)
        << row.text;
  }
  // Round trip: each route is written as text and parsed back. A route whose text the parser did
  // not know would come back as home and fail here.
  for (AppRoute route : {AppRoute::splash, AppRoute::home, AppRoute::login, AppRoute::register_}) {
    const QString text = AppRouteInformationParser::restoreRouteInformation({route});
    EXPECT_EQ(AppRouteInformationParser::parseRouteInformation(text).route, route) << text.data();
  }
  // The round trip cannot pin this text, because any unknown text also parses to home; "/anything"
  // would pass the loop above.
  EXPECT_EQ(AppRouteInformationParser::restoreRouteInformation({AppRoute::home}), "/");
}

// Calls the guard with plain values, so no router, page or server is involved. The four inputs are
// the session status, whether the start-up restore runs, the route asked for and the route on
// screen.
TEST(AppRouterGuard, FollowsTheSessionAndTheRequestedRoute) {
  using S = AuthStatus;
  using R = AppRoute;
  // `shown` matters as much as `requested`: with status error and no bootstrapping, a request for
  // home gives login when the splash is on screen, but home when home is already there.
  struct Case {
    S status;
    bool bootstrapping;
    R requested;
    R shown;
    R expected;
  };
  const Case cases[] = {
      // Signed out: the registration page only when asked for, else sign-in.
      {S::unauthenticated, false, R::register_, R::splash, R::register_},
      {S::unauthenticated, false, R::home, R::splash, R::login},
      {S::unauthenticated, true, R::splash, R::splash, R::login},
      {S::unauthenticated, false, R::login, R::home, R::login},
      // Signed in: always home, whatever was asked for.
      {S::authenticated, false, R::register_, R::splash, R::home},
      {S::authenticated, false, R::login, R::login, R::home},
      // Restoring at start: the splash, also after a failed restore.
      {S::authenticating, true, R::register_, R::splash, R::splash},
      {S::error, true, R::home, R::splash, R::splash},
      // A sign-in running or failed stays where it happened.
      {S::authenticating, false, R::login, R::login, R::login},
      {S::authenticating, false, R::register_, R::login, R::register_},
      {S::error, false, R::register_, R::register_, R::register_},
      {S::authenticating, false, R::home, R::register_, R::register_},
      // Leaving the splash without a request goes to sign-in.
      {S::error, false, R::home, R::splash, R::login},
      {S::authenticating, false, R::splash, R::splash, R::login},
      // A failed refresh while signed in stays on home, even when sign-in is asked for.
      {S::error, false, R::home, R::home, R::home},
      {S::error, false, R::login, R::home, R::home},
  };
  for (const Case& row : cases) {
    // Only the status is filled in, so even the authenticated rows carry no user or tokens; the
    // expected routes have to follow from the status alone.
    AuthState state;
    state.status = row.status;
    EXPECT_EQ(AppRouterDelegate::_guardRoute(state, row.bootstrapping, row.requested, row.shown),
              row.expected)
        << "status " << static_cast<int>(row.status) << " bootstrapping " << row.bootstrapping
        << " requested " << appRouteName(row.requested).toStdString() << " shown "
        << appRouteName(row.shown).toStdString();
  }
}

// Signed out on the account page, "忘记密码" opens the reset page over the signed-in shell.
TEST(AuthenticatedHomeFlowView, ForgottenPasswordOnTheSignedOutAccountPageOpensTheResetPage) {
  // The services keep a pointer into the messenger, and router, navigator and page are built on
  // top of them in turn. Keep this declaration order: locals are destroyed in reverse, so each
  // goes before what it uses.
  yunfan::InProcessMessenger messenger;
  AppServices services(AppSettings{QStringLiteral("http://127.0.0.1:9"),
                                   std::make_shared<yunfan::testing::FailingSecureStore>(),
                                   &messenger.application()});
  AppRouter router(services);
  // The router takes the root's one session controller instead of making its own.
  ASSERT_EQ(&router.authController(), &services.authController());
  AppRouterDelegate& delegate = router.routerDelegate();
  std::unique_ptr<AppNavigator> navigator(delegate.build());
  // Without a session the guard would answer login for a home request, as the table above shows,
  // so the home page is built directly instead of being reached by navigation.
  ASSERT_FALSE(router.authController().state().isAuthenticated());
  // The home route as the router builds it, here without a session.
  std::unique_ptr<QWidget> home(delegate._buildRoute(AppRoute::home, *navigator));
  ASSERT_NE(qobject_cast<AuthenticatedHomeFlowView*>(home.get()), nullptr);
  home->resize(1000, 640);
  home->show();

  auto* menu = home->findChild<QAbstractButton*>(QStringLiteral("menu"));
  ASSERT_NE(menu, nullptr);
  menu->click();
  QAbstractButton* forgot = nullptr;
  // The account page may not exist, or not be visible, right after the click, so the button is
  // looked up anew in each poll. The assertion also guarantees a non-null `forgot` for the click
  // below.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        forgot = home->findChild<QAbstractButton*>(QStringLiteral("forgotPassword"));
        return forgot != nullptr && forgot->isVisible();
      },
      10000));
  // The count before the click shows that the page found at the end was pushed by the click. The
  // push has to happen within click() itself, since nothing waits for it.
  EXPECT_EQ(navigator->pushedCount(), 0);
  forgot->click();
  EXPECT_EQ(navigator->pushedCount(), 1);
  EXPECT_NE(qobject_cast<PasswordResetScreen*>(navigator->topPage()), nullptr);
}

// The sign-in card on the account page keeps what was typed while a sign-in runs and fails.
TEST(AuthenticatedHomeFlowView, TheAccountCardKeepsTypedTextsAcrossASignInAttempt) {
  theme::apply(*qApp);
  yunfan::InProcessMessenger messenger;
  // Nothing listens on port 9: the sign-in fails as unreachable.
  AppServices services(AppSettings{QStringLiteral("http://127.0.0.1:9"),
                                   std::make_shared<yunfan::testing::FailingSecureStore>(),
                                   &messenger.application()});
  AppRouter router(services);
  AppRouterDelegate& delegate = router.routerDelegate();
  std::unique_ptr<AppNavigator> navigator(delegate.build());
  std::unique_ptr<QWidget> home(delegate._buildRoute(AppRoute::home, *navigator));
  home->resize(1000, 640);
  home->show();
  home->findChild<QAbstractButton*>(QStringLiteral("menu"))->click();
  // This pointer is kept through the whole attempt and compared at the end: a rebuilt card could
  // show the same texts but would hold a different field.
  FormField* email = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        email = home->findChild<FormField*>(QStringLiteral("email"));
        return email != nullptr && email->isVisible();
      },
      10000));
  email->setText(QStringLiteral("ann@example.com"));
  auto* password = home->findChild<FormField*>(QStringLiteral("password"));
  password->setText(QStringLiteral("good password 1"));
  home->findChild<QAbstractButton*>(QStringLiteral("submit"))->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return router.authController().state().status == AuthStatus::error; }, 20000));
  // The status can turn to error before the page has handled it. Running the event loop a little
  // longer lets queued updates take place, so a card replaced because of the failure would be
  // noticed below.
  QTest::qWait(50);
  // The same card, with its texts and the failure under them.
  EXPECT_EQ(home->findChild<FormField*>(QStringLiteral("email")), email);
  EXPECT_EQ(email->text(), QStringLiteral("ann@example.com"));
  EXPECT_EQ(password->text(), QStringLiteral("good password 1"));
  auto* error = home->findChild<QLabel*>(QStringLiteral("error"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), QStringLiteral("无法连接云帆服务，请检查网络后重试。"));
  saveScreenshot(*home, QStringLiteral("account_card_after_failed_sign_in"));
}

// Stands in for the router delegate: a route change is its `changed` signal.
class RouteChanges : public QObject {
  Q_OBJECT

 signals:
  void changed();
};

// Dialogs are top-level windows even when they have a parent, so the search covers the
// application's top-level widgets. A closed dialog that still exists counts as absent because it
// is not visible; tests therefore poll this both for opening and for closing.
QDialog* UpdateDialog() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(top);
    if (dialog != nullptr && dialog->isVisible() &&
        dialog->objectName() == QStringLiteral("updateDialog"))
      return dialog;
  }
  return nullptr;
}

// Searches the whole subtree for the exact button text and gives null if none has it. `root` must
// not be null.
QAbstractButton* ButtonIn(QWidget* root, const QString& text) {
  for (auto* button : root->findChildren<QAbstractButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Runs a real gate against the development server's manifest, while readiness, installed version,
// stored dismissal and browser are replaced by fixture members. The callbacks read those members
// when called, so a test can change them after the gate exists.
class UpdateGateTest : public ::testing::Test {
 protected:
  // Publishes a release far above the installed one (999999999 against 1000000), so every test
  // starts with an update on offer. A test that needs another release must publish it before
  // making its gate.
  void SetUp() override {
    const auto answer = server_.Call(
        "PUT", "/dev/release",
        nlohmann::json{{"version_code", 999999999},
                       {"version_name", "9.9.9"},
                       {"release_notes", nlohmann::json::array({"更快的连接", "修复若干问题"})}});
    ASSERT_LT(answer.status, 300);
  }

  // The gate's callbacks point into this fixture and its host widget, so the gate must not outlive
  // them; holding it in a local of the test body ensures that.
  std::unique_ptr<UpdateGate> MakeGate() {
    UpdateGate::Inputs inputs;
    host_ = std::make_unique<QWidget>();
    host_->resize(900, 600);
    inputs.navigator = host_.get();
    inputs.routerDelegate = &routes_;
    inputs.isReady = [this] { return ready_; };
    const ReleaseHosts hosts{QString::fromStdString(server_.BaseUrl()),
                             QStringLiteral("download.yunfan.test")};
    inputs.collaborators = UpdateController::Collaborators{
        .installed = []() -> QCoro::Task<InstalledVersion> {
          co_return InstalledVersion::parse(QStringLiteral("1.0.0"), QStringLiteral("1000000"));
        },
        .fetchRelease =
            [this, hosts] {
              // Counts requests as they start, not as they finish, so a count of 1 alone does not
              // mean the answer has arrived.
              ++fetches_;
              return fetchWindowsRelease(hosts);
            },
        .readDismissal = [this]() -> QCoro::Task<std::optional<QString>> { co_return dismissal_; },
        .writeDismissal = [this](QString record) -> QCoro::Task<void> {
          // Kept in memory and handed back by readDismissal, so an answer given in a test is there
          // for later checks by the same gate.
          dismissal_ = record;
          co_return;
        },
        .clock = [] { return QDateTime::currentDateTime(); },
    };
    inputs.downloadPage = QUrl(QString::fromStdString(server_.BaseUrl()) + "/#download");
    inputs.openUrl = [this](const QUrl& url) {
      // Recorded before the result is known: a failed attempt to open the browser is listed too.
      opened_.append(url);
      return browserWorks_;
    };
    auto gate = std::make_unique<UpdateGate>(std::move(inputs), host_.get());
    host_->show();
    return gate;
  }

  // A gate whose offer the user took while no browser opens: its notice is up.
  std::unique_ptr<UpdateGate> MakeGateShowingTheBrowserFailure() {
    // Both flags are set before the gate is made, so the offer appears without a route change and
    // the first download attempt already fails.
    ready_ = true;
    browserWorks_ = false;
    auto gate = MakeGate();
    // ASSERT macros need a function returning void, and this one returns the gate. Hence the
    // expectations with a null check before the click, and the callers' own assertion that the
    // notice is up.
    EXPECT_TRUE(QTest::qWaitFor([] { return UpdateDialog() != nullptr; }, 10000));
    if (UpdateDialog() != nullptr)
      ButtonIn(UpdateDialog(), QStringLiteral("前往官网下载"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate->browserFailureNotice() != nullptr; }, 10000));
    return gate;
  }

  yunfan::testing::RunningDevServer server_;
  RouteChanges routes_;
  std::unique_ptr<QWidget> host_;
  bool ready_ = false;
  int fetches_ = 0;
  // Empty until the user has answered an offer.
  std::optional<QString> dismissal_;
  QList<QUrl> opened_;
  bool browserWorks_ = true;
};

TEST_F(UpdateGateTest, OffersANewerReleaseAfterTheSplashAgainAfterClosingAndNotAfterAnAnswer) {
  auto gate = MakeGate();
  // That nothing happens can only be seen by waiting for a while.
  QTest::qWait(300);
  EXPECT_EQ(fetches_, 0) << "no check while the splash is shown";
  EXPECT_EQ(UpdateDialog(), nullptr);

  // Changing the flag notifies nobody; the route change is what makes the gate ask again whether
  // it is ready.
  ready_ = true;
  emit routes_.changed();
  ASSERT_TRUE(QTest::qWaitFor([] { return UpdateDialog() != nullptr; }, 10000));
  QDialog* dialog = UpdateDialog();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("发现新版本 9.9.9"));
  // The dialog has several labels, and one must hold the full text: the lead sentence, then each
  // entry of the manifest's release notes after a blank line.
  bool textShown = false;
  for (auto* label : dialog->findChildren<QLabel*>()) {
    textShown |=
        label->text() ==
        QStringLiteral("云帆已有新版本，可前往官网下载更新。\n\n更快的连接\n\n修复若干问题");
  }
  EXPECT_TRUE(textShown);
  EXPECT_EQ(fetches_, 1);
  QTest::qWait(50);
  saveScreenshot(*dialog, QStringLiteral("update-dialog"));

  // Closed without an answer: offered again at the next route change, without a new request.
  dialog->reject();
  ASSERT_TRUE(QTest::qWaitFor([] { return UpdateDialog() == nullptr; }, 10000));
  EXPECT_TRUE(gate->isPending());
  emit routes_.changed();
  ASSERT_TRUE(QTest::qWaitFor([] { return UpdateDialog() != nullptr; }, 10000));
  EXPECT_EQ(fetches_, 1);

  // "稍后" postpones the release: no dialog at later route changes or on returning to the front.
  ButtonIn(UpdateDialog(), QStringLiteral("稍后"))->click();
  ASSERT_TRUE(QTest::qWaitFor([] { return UpdateDialog() == nullptr; }, 10000));
  // The dismissal is written by a coroutine that may end after the dialog has closed, so it gets
  // its own wait before the gate is prompted again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dismissal_.has_value(); }, 10000));
  emit routes_.changed();
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  QTest::qWait(400);
  EXPECT_EQ(UpdateDialog(), nullptr);
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(UpdateGateTest, DownloadOpensTheDownloadPageOrOffersItsAddressForCopying) {
  auto gate = MakeGateShowingTheBrowserFailure();
  ASSERT_NE(gate->browserFailureNotice(), nullptr);
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_.front().fragment(), QStringLiteral("download"));
  QWidget* notice = gate->browserFailureNotice();
  EXPECT_NE(notice->findChild<QLabel*>()->text().indexOf(QStringLiteral("无法打开浏览器")), -1);
  // It stays until the user acts on it.
  QTest::qWait(4500);
  // Checked again after the wait, since `notice` is used next and would be invalid had the notice
  // closed by itself.
  ASSERT_NE(gate->browserFailureNotice(), nullptr);
  ButtonIn(notice, QStringLiteral("复制地址"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), opened_.front().toString());
  // Choosing the download counts as an answer to the offer, even though no browser opened.
  EXPECT_TRUE(dismissal_.has_value());
}

TEST_F(UpdateGateTest, TheBrowserFailureNoticeStaysBehindWhenTheUserMovesOn) {
  auto gate = MakeGateShowingTheBrowserFailure();
  ASSERT_NE(gate->browserFailureNotice(), nullptr);
  emit routes_.changed();
  // No wait here: the notice has to be gone by the time emit returns.
  EXPECT_EQ(gate->browserFailureNotice(), nullptr);
}

TEST_F(UpdateGateTest, AManualCheckSaysWhenTheBuildIsCurrent) {
  // Replaces the release from SetUp with exactly the installed version, 1000000: equal is not
  // newer, so there is nothing to offer. It comes before MakeGate because a ready gate checks on
  // its own.
  ASSERT_LT(server_
                .Call("PUT", "/dev/release",
                      nlohmann::json{{"version_code", 1000000}, {"version_name", "1.0.0"}})
                .status,
            300);
  ready_ = true;
  auto gate = MakeGate();
  // Lets the automatic check finish first, so the message below comes from the manual one. Both
  // conditions are needed because the counter already rises when the request starts.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return fetches_ == 1 && !gate->controller().isChecking(); }, 10000));
  gate->scope().check();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (auto* label : host_->window()->findChildren<QLabel*>())
          if (label->text() == QStringLiteral("已是最新版本")) return true;
        return false;
      },
      10000));
  EXPECT_EQ(UpdateDialog(), nullptr);
  // The lookup from a widget inside the gate must lead to the gate's own scope object, the one
  // whose check() ran above.
  EXPECT_EQ(UpdateScope::of(gate->child()), &gate->scope());
}

}  // namespace

#include "app_frame_test.moc"
