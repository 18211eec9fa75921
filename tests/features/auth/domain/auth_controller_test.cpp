/*
 * Runs AuthController against a scripted HTTP server and the keychain from the fixture's base
 * class, and checks the states it publishes. Each changed signal appends the current status to one
 * list, so a test compares the whole sequence and not just where it ends. A test can start from a
 * stored session, which bootstrap restores, or from a completed sign-in, which empties the list
 * afterwards. Some tests hold the returned task and look at the state before awaiting it, since
 * part of the work happens during the call itself.
 */
#include "features/auth/domain/auth_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/scripted_http_server.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;

using Answer = ScriptedHttpServer::Answer;
using Statuses = std::vector<AuthStatus>;

// Serves both as the keychain entry and as the tokens object in a login answer, so access-1 is the
// token on either path.
constexpr char kSavedTokens[] =
    R"({"access_token":"access-1","refresh_token":"refresh-1","access_expires_at":"2030-01-01T00:00:00.000Z"})";
// This address differs from the ones the server answers with, which shows whether a user came from
// the store or from the service.
constexpr char kSavedUser[] = R"({"id":"u1","email":"stored@example.com"})";

// Glues the email in unescaped, so it must hold no quotes or backslashes. The tokens text is
// already a JSON object and goes in without quotes; the final braces close data and the whole
// payload.
std::string SessionPayload(const std::string& email) {
  return R"({"data":{"user":{"id":"u2","email":")" + email + R"("},"tokens":)" + kSavedTokens +
         "}}";
}

class AuthControllerTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    controller = std::make_unique<AuthController>(server.baseUrl(), keychain, kRequestLimit);
    QObject::connect(controller.get(), &AuthController::changed,
                     [this] { published.push_back(controller->state().status); });
  }

  // Writes to the keychain without telling the controller, whose state doesn't change until one of
  // its operations runs.
  void StoreSession() {
    ASSERT_EQ(AwaitError(keychain->write("auth_session_tokens", kSavedTokens)), nullptr);
    ASSERT_EQ(AwaitError(keychain->write("auth_session_user", kSavedUser)), nullptr);
  }

  // Clears the list last, so later expectations leave out the sign-in's own statuses. A failed
  // assertion returns from this helper alone, and the test body goes on.
  void SignIn() {
    server.script("POST", "/api/v1/auth/login", Answer{.body = SessionPayload("u@example.com")});
    ASSERT_EQ(AwaitError(controller->login("u@example.com", "pw")), nullptr);
    ASSERT_EQ(controller->state().status, AuthStatus::authenticated);
    published.clear();
  }

  const AuthState& state() const { return controller->state(); }

  ScriptedHttpServer server;
  std::unique_ptr<AuthController> controller;
  Statuses published;
};

TEST_F(AuthControllerTest, BootstrapPublishesAuthenticatingThenTheRestoredSession) {
  StoreSession();
  server.script("GET", "/api/v1/me", Answer{.body = R"({"id":"u1","email":"me@example.com"})"});
  auto bootstrap = controller->bootstrap();
  // The first status is published before the call first suspends, so it can be checked without
  // awaiting.
  EXPECT_EQ(state().status, AuthStatus::authenticating);
  EXPECT_TRUE(controller->isBootstrapping());

  ASSERT_EQ(AwaitError(std::move(bootstrap)), nullptr);
  EXPECT_EQ(published, (Statuses{AuthStatus::authenticating, AuthStatus::authenticated}));
  EXPECT_FALSE(controller->isBootstrapping());
  // The user comes from the service's answer, replacing the stored one, while the access token is
  // still the one from the keychain.
  EXPECT_EQ(state().user->email().toStdString(), "me@example.com");
  EXPECT_EQ(state().tokens->accessToken().toStdString(), "access-1");
}

TEST_F(AuthControllerTest, AFailedBootstrapKeepsTheSplashAndARetryStartsOver) {
  StoreSession();
  server.script("GET", "/api/v1/me", Answer{.body = "{}", .delay = kStall});
  // A failed bootstrap ends normally: the failure goes into the state, not out of the task.
  ASSERT_EQ(AwaitError(controller->bootstrap()), nullptr);
  EXPECT_EQ(state().status, AuthStatus::error);
  EXPECT_EQ(state().error->type(), AppExceptionType::network);
  EXPECT_FALSE(state().user.has_value());
  EXPECT_TRUE(controller->isBootstrapping());

  published.clear();
  auto retry = controller->bootstrap();
  EXPECT_EQ(published, Statuses{AuthStatus::authenticating});
  ASSERT_EQ(AwaitError(std::move(retry)), nullptr);
}

TEST_F(AuthControllerTest, ASignInDuringAPendingBootstrapWins) {
  StoreSession();
  server.script("GET", "/api/v1/me",
                Answer{.body = R"({"id":"u1","email":"restored@example.com"})", .delay = 150ms});
  server.script("POST", "/api/v1/auth/login", Answer{.body = SessionPayload("new@example.com")});

  auto bootstrap = controller->bootstrap();
  auto login = controller->login("new@example.com", "pw");
  EXPECT_FALSE(controller->isBootstrapping());
  ASSERT_EQ(AwaitError(std::move(bootstrap)), nullptr);
  ASSERT_EQ(AwaitError(std::move(login)), nullptr);

  // One authenticating from each operation, then a single authenticated from the login. The
  // restored user, whose answer is held back 150 ms, must not publish a fourth status or replace
  // the new user.
  EXPECT_EQ(published, (Statuses{AuthStatus::authenticating, AuthStatus::authenticating,
                                 AuthStatus::authenticated}));
  EXPECT_EQ(state().user->email().toStdString(), "new@example.com");
  EXPECT_FALSE(controller->isBootstrapping());
}

TEST_F(AuthControllerTest, AFailedSignInShowsTheErrorWithoutASession) {
  server.script("POST", "/api/v1/auth/login",
                Answer{.status = 401, .body = R"({"message":"Wrong password"})"});
  ASSERT_EQ(AwaitError(controller->login("u@example.com", "pw")), nullptr);
  EXPECT_EQ(published, (Statuses{AuthStatus::authenticating, AuthStatus::error}));
  EXPECT_EQ(state().error->message().toStdString(), "Wrong password");
  EXPECT_FALSE(state().isAuthenticated());
}

TEST_F(AuthControllerTest, ARefreshFailingOnTheNetworkKeepsTheSession) {
  SignIn();
  server.script("GET", "/api/v1/me", Answer{.body = "{}", .delay = kStall});
  EXPECT_FALSE(AwaitValue(controller->refreshSession()));
  EXPECT_EQ(published, Statuses{AuthStatus::error});
  // The status is error here, yet the state still counts as authenticated, so isAuthenticated
  // can't be replaced by a comparison of the status.
  EXPECT_TRUE(state().isAuthenticated());
  EXPECT_EQ(state().error->message().toStdString(), "Failed to reach the account service.");
  EXPECT_EQ(state().user->email().toStdString(), "u@example.com");

  // Leaving the error drops the held session from the state, not from the store.
  controller->clearError();
  EXPECT_EQ(state().status, AuthStatus::unauthenticated);
  EXPECT_FALSE(state().user.has_value());
  EXPECT_TRUE(AwaitValue(keychain->read("auth_session_tokens")).has_value());
}

TEST_F(AuthControllerTest, RefreshPublishesTheOutcomeWithoutTheSplash) {
  SignIn();
  server.script("GET", "/api/v1/me", Answer{.body = R"({"id":"u2","email":"fresh@example.com"})"});
  EXPECT_TRUE(AwaitValue(controller->refreshSession()));
  EXPECT_EQ(state().user->email().toStdString(), "fresh@example.com");

  // A refusal by the service ends the session, where an unreachable service leaves it in place.
  server.script("GET", "/api/v1/me", Answer{.status = 403});
  EXPECT_FALSE(AwaitValue(controller->refreshSession()));
  EXPECT_EQ(published, (Statuses{AuthStatus::authenticated, AuthStatus::unauthenticated}));
}

TEST_F(AuthControllerTest, ARefreshFinishingAfterSignOutIsDropped) {
  SignIn();
  server.script("GET", "/api/v1/me",
                Answer{.body = R"({"id":"u2","email":"late@example.com"})", .delay = 100ms});
  server.script("POST", "/api/v1/auth/logout", Answer{.status = 204});
  // The 100 ms delay lets the sign-out finish first. The refresh then returns false although the
  // service accepted it, and its user is not published.
  auto refresh = controller->refreshSession();
  auto signOut = controller->signOut();
  EXPECT_FALSE(AwaitValue(std::move(refresh)));
  ASSERT_EQ(AwaitError(std::move(signOut)), nullptr);
  EXPECT_EQ(published, Statuses{AuthStatus::unauthenticated});
}

// Sign-out differs from login and bootstrap: its failure leaves the task as an exception, and
// nothing is published.
TEST_F(AuthControllerTest, AFailedSignOutRaisesAndKeepsTheState) {
  SignIn();
  server.script("POST", "/api/v1/auth/logout", Answer{.status = 500});
  EXPECT_NE(AwaitError(controller->signOut()), nullptr);
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(state().status, AuthStatus::authenticated);
}

// Without a session the snapshot is dropped with no signal. With one, the authenticated status is
// published again and the email is kept.
TEST_F(AuthControllerTest, SubscriptionSnapshotsApplyOnlyToAHeldSession) {
  const QDateTime expiry(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC);
  controller->applySubscriptionSnapshot(expiry, "pro");
  EXPECT_TRUE(published.empty());

  SignIn();
  controller->applySubscriptionSnapshot(expiry, std::nullopt);
  EXPECT_EQ(published, Statuses{AuthStatus::authenticated});
  EXPECT_EQ(state().user->expiresAt(), expiry);
  EXPECT_EQ(state().user->planId(), std::nullopt);
  EXPECT_EQ(state().user->email().toStdString(), "u@example.com");
}

TEST_F(AuthControllerTest, ARegistrationCodeClearsAnEarlierErrorAndReportsFailures) {
  server.script("POST", "/api/v1/auth/login", Answer{.status = 500});
  ASSERT_EQ(AwaitError(controller->login("u@example.com", "pw")), nullptr);
  ASSERT_EQ(state().status, AuthStatus::error);

  server.script("POST", "/api/v1/auth/registration-code", Answer{.status = 204});
  // Asking for a code leaves the error state of the failed login. A refused request returns false
  // and puts the service's message in the state.
  EXPECT_TRUE(AwaitValue(controller->requestRegistrationCode("u@example.com")));
  EXPECT_EQ(state().status, AuthStatus::unauthenticated);

  server.script("POST", "/api/v1/auth/registration-code",
                Answer{.status = 429, .body = R"({"message":"Too many codes"})"});
  EXPECT_FALSE(AwaitValue(controller->requestRegistrationCode("u@example.com")));
  EXPECT_EQ(state().error->message().toStdString(), "Too many codes");
}

TEST_F(AuthControllerTest, EveryStateChangeNotifiesEvenWhenNothingChanged) {
  StoreSession();
  ASSERT_EQ(AwaitError(controller->clearConfirmedRevokedSession()), nullptr);
  ASSERT_EQ(AwaitError(controller->clearConfirmedRevokedSession()), nullptr);
  EXPECT_EQ(published, (Statuses{AuthStatus::unauthenticated, AuthStatus::unauthenticated}));
  EXPECT_EQ(AwaitValue(keychain->read("auth_session_tokens")), std::nullopt);
}

// Pages may own a controller of their own some day; dropping one mid-operation must leave its
// repository able to finish what it was doing between secure-store waits.
TEST_F(AuthControllerTest, DestroyingTheControllerMidOperationDropsTheOutcomeSafely) {
  server.script("GET", "/api/v1/me", Answer{.body = R"({"id":"u1","email":"me@example.com"})"});
  server.script("POST", "/api/v1/auth/login", Answer{.body = SessionPayload("u@example.com")});
  server.script("POST", "/api/v1/auth/logout", Answer{.status = 204});
  using Operation = std::function<QCoro::Task<void>(AuthController&)>;
  // The list needs one task type. refreshSession yields a value, so a small coroutine awaits and
  // discards it; it doesn't touch the controller after that wait, when the controller is gone.
  const std::vector<std::pair<const char*, Operation>> operations = {
      {"bootstrap", [](AuthController& auth) { return auth.bootstrap(); }},
      {"login", [](AuthController& auth) { return auth.login("u@example.com", "pw"); }},
      {"refreshSession",
       [](AuthController& auth) -> QCoro::Task<void> { co_await auth.refreshSession(); }},
      {"signOut", [](AuthController& auth) { return auth.signOut(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    StoreSession();
    // The server is shared by the rounds and its requests add up, hence the count before each one.
    const std::size_t requestsBefore = server.requests().size();
    // Hides the fixture's controller, which stays alive; just this local one is destroyed.
    auto controller = std::make_unique<AuthController>(server.baseUrl(), keychain, kRequestLimit);
    // The operation is now waiting on the secure store inside the repository.
    auto running = operation(*controller);
    controller.reset();
    EXPECT_EQ(AwaitError(std::move(running)), nullptr);
    // The repository carried on to the service after the controller was gone.
    EXPECT_EQ(server.requests().size(), requestsBefore + 1);
  }
}

}  // namespace
}  // namespace yunfan::testing
