/*
 * Runs the repository against a scripted HTTP server and a secure store, then compares three
 * things: the outcome, the requests in the order they arrived, and what the store holds
 * afterwards. Answers are queued by method and path before an operation starts, and several for
 * one path are served in the order they were queued. The fixture works with the inherited
 * keychain, while cases that need a broken store build their own FailingSecureStore. Session text
 * is compared exactly, so key order and date format are part of what is checked. The parameterised
 * suites hold the tables that decide when a session is kept, refreshed or cleared.
 */
#include "features/auth/data/auth_repository.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/network/http_errors.h"
#include "core/utils/event_loop_waits.h"
#include "support/failing_secure_store.h"
#include "support/scripted_http_server.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;

using Answer = ScriptedHttpServer::Answer;
using Lines = std::vector<std::string>;

// The name this build gives the device: the platform, then "设备".
#ifdef _WIN32
const std::string kDeviceName = "windows 设备";
#else
const std::string kDeviceName = "linux 设备";
#endif
using Restored = Result<std::optional<AuthSession>>;

// These must be the keys the repository itself uses; otherwise the seeded session would not be
// found and the checks would look in the wrong place.
constexpr char kTokens[] = "auth_session_tokens";
constexpr char kUser[] = "auth_session_user";
// Already in the form the repository writes, with milliseconds and a Z, so the same text serves as
// the service's answer and as the expected stored value.
constexpr char kStoredTokens[] =
    R"({"access_token":"access-1","refresh_token":"refresh-1","access_expires_at":"2030-01-01T00:00:00.000Z"})";
constexpr char kRefreshedTokens[] =
    R"({"access_token":"access-2","refresh_token":"refresh-2","access_expires_at":"2030-02-01T00:00:00.000Z"})";
// Differs from kServiceUser in email and plan, so a test can tell whether a result came from the
// store or from the service.
constexpr char kStoredUser[] = R"({"id":"u1","email":"old@example.com","plan_id":"basic"})";
constexpr char kServiceUser[] =
    R"({"id":"u1","email":"u@example.com","plan_id":"pro","expires_at":"2030-06-01T00:00:00Z"})";
// The same user after the repository has written it: the expiry "00:00:00Z" has become
// "00:00:00.000Z". What is stored is therefore the repository's own serialisation, not a copy of
// the answer.
constexpr char kWrittenUser[] =
    R"({"id":"u1","email":"u@example.com","plan_id":"pro","expires_at":"2030-06-01T00:00:00.000Z"})";

// Puts the payload in the service's "data" envelope. Some user answers below are left bare, and
// the repository accepts both forms.
std::string Wrapped(const std::string& data) {
  return R"({"data":)" + data + "}";
}
std::string SessionPayload() {
  return Wrapped(std::string(R"({"user":)") + kServiceUser + R"(,"tokens":)" + kStoredTokens + "}");
}
// A refresh brings new tokens but no user, so the user has to be fetched separately.
std::string RefreshPayload() {
  return Wrapped(std::string(R"({"tokens":)") + kRefreshedTokens + "}");
}

class AuthRepositoryTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    // The inherited keychain is handed to the repository below, so the base set-up has to come
    // first.
    SecretServiceTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
    // address.
    ASSERT_FALSE(server.baseUrl().isEmpty());
    // kRequestLimit is how long the repository waits for an answer. kStall must be longer, or the
    // stalled answers below would arrive in time.
    repository = std::make_unique<AuthRepository>(server.baseUrl(), keychain, kRequestLimit);
  }

  // The ASSERT leaves only this helper: after a failed write the test carries on, though it is
  // marked as failed.
  void Store(const char* key, const QString& value) {
    ASSERT_EQ(AwaitError(keychain->write(key, value)), nullptr);
  }
  // A missing key gives nullopt, which is how the tests recognise a cleared entry.
  std::optional<QString> Stored(const char* key) { return AwaitValue(keychain->read(key)); }
  void StoreSession() {
    Store(kTokens, kStoredTokens);
    Store(kUser, kStoredUser);
  }

  static void ExpectFailure(const AppException& error, AppExceptionType type,
                            const std::string& message) {
    EXPECT_EQ(error.type(), type);
    EXPECT_EQ(error.message().toStdString(), message);
  }

  // Declared before the repository and so destroyed after it; the server outlives its client.
  ScriptedHttpServer server;
  std::unique_ptr<AuthRepository> repository;
};

TEST_F(AuthRepositoryTest, SignInSendsTheDeviceAndStoresTheSession) {
  server.script("POST", "/api/v1/auth/login", Answer{.body = SessionPayload()});
  const auto result = AwaitValue(repository->login("u@example.com", "pw 1"));

  ASSERT_TRUE(result.isSuccess()) << result.error().what();
  EXPECT_EQ(result.value().user.email().toStdString(), "u@example.com");
  EXPECT_EQ(result.value().tokens.accessToken().toStdString(), "access-1");
  // The test stores no identifier itself. It reads back the one that sign-in left, and the request
  // must have carried the same one.
  const QString deviceId = Stored("vpn_device_id").value_or("");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compared as exact text, which fixes the order of the fields as well as their values.
  EXPECT_EQ(requests[0].body, R"({"email":"u@example.com","password":"pw 1","device_id":")" +
                                  deviceId.toStdString() + R"(","device_name":")" + kDeviceName +
                                  R"("})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  EXPECT_EQ(Stored(kTokens), QString(kStoredTokens));
  EXPECT_EQ(Stored(kUser), QString(kWrittenUser));
}

TEST_F(AuthRepositoryTest, RegistrationSendsTheCodeBeforeTheDevice) {
  server.script("POST", "/api/v1/auth/register", Answer{.body = SessionPayload()});
  ASSERT_TRUE(AwaitValue(repository->registerAccount("u@example.com", "pw", "123456")).isSuccess());
  // The device identifier is not known in advance, so a pattern checks its shape: 36 characters of
  // lower-case hex and hyphens. The anchors rule out extra fields at either end.
  const QRegularExpression body(QString::fromStdString(
      R"(^\{"email":"u@example.com","password":"pw","verification_code":"123456",)"
      R"("device_id":"[0-9a-f-]{36}","device_name":")" +
      kDeviceName + R"("\}$)"));
  EXPECT_TRUE(body.match(QString::fromStdString(server.requests().at(0).body)).hasMatch())
      << server.requests().at(0).body;
}

// One answer to the login request, with the failure type and exact message it must become.
struct SignInFailure {
  const char* name;
  Answer answer;
  AppExceptionType type;
  const char* message;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SignInFailure& c, std::ostream* os) {
  *os << c.name;
}

class SignInFailures : public AuthRepositoryTest,
                       public ::testing::WithParamInterface<SignInFailure> {};

// A session is stored beforehand, so the test also shows that a failed sign-in does not log out
// whoever was signed in.
TEST_P(SignInFailures, BecomeFailuresAndLeaveTheStoreAlone) {
  StoreSession();
  server.script("POST", "/api/v1/auth/login", GetParam().answer);
  const auto result = AwaitValue(repository->login("u@example.com", "pw"));
  ASSERT_TRUE(result.isFailure());
  ExpectFailure(result.error(), GetParam().type, GetParam().message);
  EXPECT_EQ(Stored(kTokens), QString(kStoredTokens));
}

// A 401 passes on the service's own message, while the other rows get fixed texts. Two incomplete
// payloads end differently: without tokens the failure is `unexpected`, but a user without an
// email becomes the general network failure. The names become suffixes of the test names, so gtest
// needs them unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Answers, SignInFailures,
    ::testing::Values(
        SignInFailure{"Rejected", Answer{.status = 401, .body = R"({"message":"Wrong password"})"},
                      AppExceptionType::unauthorized, "Wrong password"},
        SignInFailure{"ServerError", Answer{.status = 500}, AppExceptionType::api,
                      "The server failed while signing in."},
        SignInFailure{"NotJson", Answer{.body = "<html>"}, AppExceptionType::unexpected,
                      "Received a malformed response while signing in."},
        SignInFailure{"WithoutTokens", Answer{.body = Wrapped(R"({"user":{"id":"u1"}})")},
                      AppExceptionType::unexpected, "Malformed authentication payload."},
        SignInFailure{"UserWithoutEmail",
                      Answer{.body = Wrapped(std::string(R"({"user":{"id":"u1"},"tokens":)") +
                                             kStoredTokens + "}")},
                      AppExceptionType::network, "Failed to reach the account service."},
        SignInFailure{"Stalled", Answer{.body = "{}", .delay = kStall}, AppExceptionType::network,
                      "Timed out while signing in."}),
    [](const auto& info) { return std::string(info.param.name); });

// Port 1 on the loopback address stands for a service that refuses connections, so the failure
// comes from the transport and not from an answer. The original error stays reachable as the
// cause.
TEST_F(AuthRepositoryTest, AnUnreachableServiceIsANetworkFailure) {
  AuthRepository unreachable(QStringLiteral("http://127.0.0.1:1"), keychain, kRequestLimit);
  const auto result = AwaitValue(unreachable.login("u@example.com", "pw"));
  ASSERT_TRUE(result.isFailure());
  ExpectFailure(result.error(), AppExceptionType::network, "Failed to reach the account service.");
  EXPECT_THROW(std::rethrow_exception(result.error().cause()), HttpTransportError);
}

// The identifier is part of the login body, so it has to be read first. When that read fails, the
// password is never sent.
TEST(AuthRepositoryStore, AnUnreadableDeviceIdentifierStopsSignInBeforeAnyRequest) {
  ScriptedHttpServer server;
  auto store = std::make_shared<FailingSecureStore>();
  store->failReads = true;
  AuthRepository repository(server.baseUrl(), store, kRequestLimit);
  const auto result = AwaitValue(repository.login("u@example.com", "pw"));
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error().type(), AppExceptionType::storage);
  EXPECT_EQ(result.error().message(), QStringLiteral("无法读取设备标识，请稍后重试。"));
  EXPECT_TRUE(server.requests().empty());
}

TEST(AuthRepositoryStore, ASessionThatCannotBeStoredIsNotASignInAndLeavesNoHalfSession) {
  ScriptedHttpServer server;
  server.script("POST", "/api/v1/auth/login", Answer{.body = SessionPayload()});
  auto store = std::make_shared<FailingSecureStore>();
  // With an identifier already present, sign-in has no need to create one, and the failure comes
  // from storing the session.
  store->values.insert("vpn_device_id", "5f0c8a4e-1b7d-4c3a-9e2f-0a1b2c3d4e5f");
  store->values.insert(kUser, kStoredUser);
  // Only writes of the user fail. A write of the tokens would still succeed, which is how half a
  // session could arise.
  store->failingWriteKeys = {kUser};
  AuthRepository repository(server.baseUrl(), store, kRequestLimit);
  const auto result = AwaitValue(repository.login("u@example.com", "pw"));
  ASSERT_TRUE(result.isFailure());
  // A failed write is reported as the general network failure, unlike the failed identifier read
  // above, which is reported as `storage`.
  EXPECT_EQ(result.error().type(), AppExceptionType::network);
  EXPECT_EQ(result.error().message().toStdString(), "Failed to reach the account service.");
  // The new tokens must not stay beside another account's stored user.
  EXPECT_FALSE(store->values.contains(kTokens));
  // The earlier user goes too: the store ends up empty of session data, not back in its former
  // state.
  EXPECT_FALSE(store->values.contains(kUser));
}

// A stored session that can never be read again must not fail every later start.
TEST_F(AuthRepositoryTest, UnreadableStoredSessionsRestoreAsSignedOutAndAreCleared) {
  // Covers text that is not JSON and objects that do not make up a complete set of tokens.
  for (const char* stored :
       {"{not json", R"({"access_token":"a"})",
        R"({"access_token":"a","refresh_token":"r","access_expires_at":""})"}) {
    SCOPED_TRACE(stored);
    // Stored afresh in each round, because the restore before it cleared both keys.
    Store(kTokens, stored);
    Store(kUser, kStoredUser);
    const auto result = AwaitValue(repository->restoreSession());
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value(), std::nullopt);
    EXPECT_EQ(Stored(kTokens), std::nullopt);
    EXPECT_EQ(Stored(kUser), std::nullopt);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A date that cannot be written back as ISO text would be stored as "" and lock the user out.
TEST_F(AuthRepositoryTest, ASignInWithAnUnwritableExpiryIsAFormatFailureAndStoresNothing) {
  // The offset pushes this date out of range: 23:59:59 at -05:00 on the last day of 9999 is
  // 04:59:59 UTC on the first day of year 10000, which no longer fits a four-digit year.
  server.script("POST", "/api/v1/auth/login",
                Answer{.body = Wrapped(std::string(R"({"user":)") + kServiceUser +
                                       R"(,"tokens":{"access_token":"a","refresh_token":"r",)"
                                       R"("access_expires_at":"9999-12-31T23:59:59-05:00"}})")});
  const auto result = AwaitValue(repository->login("u@example.com", "pw"));
  ASSERT_TRUE(result.isFailure());
  // The result carries a general failure; the reason is visible only through its cause.
  EXPECT_THROW(std::rethrow_exception(result.error().cause()), FormatException);
  EXPECT_EQ(Stored(kTokens), std::nullopt);
}

// A store that cannot be read does not tell whether a session exists, so this is a failure and not
// a signed-out result. Compare the damaged but readable values above, which are cleared.
TEST(AuthRepositoryStore, AFailingStoreReadFailsRestoreWithoutRequests) {
  ScriptedHttpServer server;
  auto store = std::make_shared<FailingSecureStore>();
  store->failReads = true;
  AuthRepository repository(server.baseUrl(), store, kRequestLimit);
  const auto result = AwaitValue(repository.restoreSession());
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error().type(), AppExceptionType::storage);
  EXPECT_EQ(result.error().message().toStdString(), "Failed to read the stored session.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AuthRepositoryTest, RegistrationCodeRequestsBypassTheSessionAndNameTheirService) {
  // A restore holds the session queue until its stalled request times out.
  StoreSession();
  server.script("GET", "/api/v1/me", Answer{.body = "{}", .delay = kStall});
  bool restoreFinished = false;
  // The lambda captures nothing on purpose of lifetime: the closure is a temporary that is gone
  // once this statement ends, while the coroutine is still suspended. Its parameters live in the
  // coroutine frame, and they refer to objects that outlast it.
  auto restore = [](AuthRepository& auth, bool& finished) -> QCoro::Task<void> {
    co_await auth.restoreSession();
    finished = true;
  }(*repository, restoreFinished);
  // Waits up to 500 × 10 ms, or 5 seconds, until the restore's request has arrived. Only then is
  // the restore known to be holding the queue.
  for (int poll = 0; poll < 500 && server.requests().empty(); ++poll) {
    AwaitWithin(sleepFor(10ms));
  }
  server.script("POST", "/api/v1/auth/registration-code", Answer{.status = 204});
  EXPECT_TRUE(AwaitValue(repository->requestRegistrationCode("u@example.com")).isSuccess());
  // The code request has finished while the restore is still waiting, so it cannot have queued
  // behind it.
  EXPECT_FALSE(restoreFinished);
  EXPECT_EQ(server.requestLines(),
            (Lines{"GET /api/v1/me", "POST /api/v1/auth/registration-code"}));
  EXPECT_EQ(server.requests().at(1).body, R"({"email":"u@example.com"})");
  // The restore must finish before the test returns, since the coroutine writes to a local
  // variable.
  EXPECT_TRUE(AwaitWithin(std::move(restore)));

  server.script("POST", "/api/v1/auth/registration-code", Answer{.body = "{}", .delay = kStall});
  const auto stalled = AwaitValue(repository->requestRegistrationCode("u@example.com"));
  ASSERT_TRUE(stalled.isFailure());
  ExpectFailure(stalled.error(), AppExceptionType::network,
                "Timed out while requesting your registration code.");

  AuthRepository unreachable(QStringLiteral("http://127.0.0.1:1"), keychain, kRequestLimit);
  const auto refused = AwaitValue(unreachable.requestRegistrationCode("u@example.com"));
  ASSERT_TRUE(refused.isFailure());
  // The text names the registration service, where a failed sign-in names the account service.
  ExpectFailure(refused.error(), AppExceptionType::network,
                "Failed to reach the registration service.");
}

// Valid JSON that is not an object, such as null or [1], counts as no session at all.
TEST_F(AuthRepositoryTest, NothingStoredRestoresAsSignedOutWithoutRequests) {
  for (const char* stored : {"", "null", "[1]"}) {
    Store(kTokens, stored);
    const auto result = AwaitValue(repository->restoreSession());
    ASSERT_TRUE(result.isSuccess()) << stored;
    EXPECT_EQ(result.value(), std::nullopt);
  }
  EXPECT_TRUE(server.requests().empty());
}

// The stored user is on the "basic" plan and the service says "pro": the service's answer wins and
// replaces the stored copy.
TEST_F(AuthRepositoryTest, RestoreValidatesTheTokensAndRewritesTheUser) {
  StoreSession();
  server.script("GET", "/api/v1/me", Answer{.body = Wrapped(kServiceUser)});
  const auto result = AwaitValue(repository->restoreSession());
  ASSERT_TRUE(result.isSuccess() && result.value().has_value());
  EXPECT_EQ(result.value()->user.planId(), QString("pro"));
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer access-1");
  EXPECT_EQ(Stored(kUser), QString(kWrittenUser));
}

TEST_F(AuthRepositoryTest, RestoreRefreshesOnceOn401AndRetriesWithTheNewToken) {
  StoreSession();
  // The first user call gets this 401 and the retry gets the answer queued next.
  server.script("GET", "/api/v1/me", Answer{.status = 401});
  // This user comes without the "data" envelope and must be accepted all the same.
  server.script("GET", "/api/v1/me", Answer{.body = kServiceUser});
  server.script("POST", "/api/v1/auth/refresh", Answer{.body = RefreshPayload()});
  const auto result = AwaitValue(repository->restoreSession());

  ASSERT_TRUE(result.isSuccess() && result.value().has_value());
  EXPECT_EQ(result.value()->tokens.accessToken().toStdString(), "access-2");
  const auto requests = server.requests();
  EXPECT_EQ(server.requestLines(),
            (Lines{"GET /api/v1/me", "POST /api/v1/auth/refresh", "GET /api/v1/me"}));
  EXPECT_EQ(requests[1].body, R"({"refresh_token":"refresh-1"})");
  // The refresh token in the body is the only credential; the rejected access token is not sent
  // along.
  EXPECT_FALSE(requests[1].hasHeader("Authorization"));
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer access-2");
  // Both tokens are replaced, so the next refresh will use "refresh-2".
  EXPECT_EQ(Stored(kTokens), QString(kRefreshedTokens));
}

// `currentUserStatuses` are served in order, and `requests` is the full list of expected calls,
// which also proves what was not sent.
struct RejectedCase {
  const char* name;
  std::vector<int> currentUserStatuses;
  int refreshStatus;
  Lines requests;
};

void PrintTo(const RejectedCase& c, std::ostream* os) {
  *os << c.name;
}

class RestoreRejected : public AuthRepositoryTest,
                        public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RestoreRejected, ClearsTheStoredSession) {
  StoreSession();
  for (int status : GetParam().currentUserStatuses) {
    server.script("GET", "/api/v1/me", Answer{.status = status, .body = "{}"});
  }
  // Scripted for every row, though the Forbidden row never asks for it. The body holds valid
  // tokens even when the status is a rejection, so the status alone must decide.
  server.script("POST", "/api/v1/auth/refresh",
                Answer{.status = GetParam().refreshStatus, .body = RefreshPayload()});
  const auto result = AwaitValue(repository->restoreSession());
  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(result.value(), std::nullopt);
  EXPECT_EQ(server.requestLines(), GetParam().requests);
  EXPECT_EQ(Stored(kTokens), std::nullopt);
  EXPECT_EQ(Stored(kUser), std::nullopt);
}

// A 401 earns one refresh and one retry: a second 401 ends the session instead of starting another
// round. A 403 ends it at once, without a refresh. A refresh answered with 401 or 403 means that
// the tokens are no longer accepted.
INSTANTIATE_TEST_SUITE_P(
    Answers, RestoreRejected,
    ::testing::Values(
        RejectedCase{
            "RefreshRejected", {401}, 401, {"GET /api/v1/me", "POST /api/v1/auth/refresh"}},
        RejectedCase{
            "RefreshForbidden", {401}, 403, {"GET /api/v1/me", "POST /api/v1/auth/refresh"}},
        RejectedCase{"SecondUnauthorized",
                     {401, 401},
                     200,
                     {"GET /api/v1/me", "POST /api/v1/auth/refresh", "GET /api/v1/me"}},
        RejectedCase{"Forbidden", {403}, 200, {"GET /api/v1/me"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 500 from the refresh says nothing about whether the tokens are valid, so the session survives
// and the stored user is returned in place of a fresh one.
TEST_F(AuthRepositoryTest, AFailingRefreshKeepsTheStoredUserAndTheOldTokens) {
  StoreSession();
  server.script("GET", "/api/v1/me", Answer{.status = 401});
  server.script("POST", "/api/v1/auth/refresh", Answer{.status = 500});
  const auto result = AwaitValue(repository->restoreSession());
  ASSERT_TRUE(result.isSuccess() && result.value().has_value());
  EXPECT_EQ(result.value()->user.email().toStdString(), "old@example.com");
  EXPECT_EQ(result.value()->tokens.accessToken().toStdString(), "access-1");
  EXPECT_EQ(Stored(kTokens), QString(kStoredTokens));
}

// The new tokens must be stored before the user call is repeated. Were they stored only after it
// succeeded, the 502 would leave the old pair behind.
TEST_F(AuthRepositoryTest, AFailingUserCallAfterARefreshKeepsTheRefreshedTokens) {
  StoreSession();
  server.script("GET", "/api/v1/me", Answer{.status = 401});
  server.script("GET", "/api/v1/me", Answer{.status = 502});
  server.script("POST", "/api/v1/auth/refresh", Answer{.body = RefreshPayload()});
  const auto result = AwaitValue(repository->restoreSession());
  ASSERT_TRUE(result.isSuccess() && result.value().has_value());
  EXPECT_EQ(result.value()->user.email().toStdString(), "old@example.com");
  EXPECT_EQ(result.value()->tokens.accessToken().toStdString(), "access-2");
  EXPECT_EQ(Stored(kTokens), QString(kRefreshedTokens));
}

// Falling back needs a stored user, and here there is none. The tokens stay, so a later restore
// can try again.
TEST_F(AuthRepositoryTest, AServiceErrorWithoutAStoredUserIsAFailure) {
  Store(kTokens, kStoredTokens);
  server.script("GET", "/api/v1/me", Answer{.status = 500});
  const auto result = AwaitValue(repository->restoreSession());
  ASSERT_TRUE(result.isFailure());
  ExpectFailure(result.error(), AppExceptionType::api,
                "The server failed while restoring your session.");
  EXPECT_EQ(Stored(kTokens), QString(kStoredTokens));
}

// `refresh` is empty when the user call alone decides the case and no refresh is scripted.
struct UnreachableCase {
  const char* name;
  Answer currentUser;
  std::optional<Answer> refresh;
};

void PrintTo(const UnreachableCase& c, std::ostream* os) {
  *os << c.name;
}

class RestoreUnreachable : public AuthRepositoryTest,
                           public ::testing::WithParamInterface<UnreachableCase> {};

// An error status falls back to the stored user, as shown above, but a timeout or an unusable user
// does not. Either way the stored session is left untouched.
TEST_P(RestoreUnreachable, IsANetworkFailureEvenWithAStoredUser) {
  StoreSession();
  server.script("GET", "/api/v1/me", GetParam().currentUser);
  if (GetParam().refresh) server.script("POST", "/api/v1/auth/refresh", *GetParam().refresh);
  const auto result = AwaitValue(repository->restoreSession());
  ASSERT_TRUE(result.isFailure());
  ExpectFailure(result.error(), AppExceptionType::network, "Failed to reach the account service.");
  EXPECT_EQ(Stored(kTokens), QString(kStoredTokens));
  EXPECT_EQ(Stored(kUser), QString(kStoredUser));
}

// The timeout is tried on both requests of a restore. A user without an email is handled as in
// sign-in: although the service did answer, it counts as not reached.
INSTANTIATE_TEST_SUITE_P(
    Answers, RestoreUnreachable,
    ::testing::Values(UnreachableCase{"StalledUserCall",
                                      Answer{.body = kServiceUser, .delay = kStall}, std::nullopt},
                      UnreachableCase{"StalledRefresh", Answer{.status = 401},
                                      Answer{.body = RefreshPayload(), .delay = kStall}},
                      UnreachableCase{"UserWithoutEmail", Answer{.body = R"({"id":"u1"})"},
                                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthRepositoryTest, OverlappingSessionOperationsNeverInterleave) {
  StoreSession();
  // The first restore's slow 401 would let a second restore's request in before the refresh
  // if the operations overlapped.
  server.script("GET", "/api/v1/me", Answer{.status = 401, .delay = 100ms});
  server.script("GET", "/api/v1/me", Answer{.body = kServiceUser});
  server.script("POST", "/api/v1/auth/refresh", Answer{.body = RefreshPayload()});
  server.script("POST", "/api/v1/auth/logout", Answer{.status = 204});

  // QCoro tasks start when they are called, so all three operations are under way before the first
  // is awaited.
  auto first = repository->restoreSession();
  auto second = repository->restoreSession();
  auto signOut = repository->signOut();
  EXPECT_TRUE(AwaitValue(std::move(first)).isSuccess());
  EXPECT_TRUE(AwaitValue(std::move(second)).isSuccess());
  EXPECT_EQ(AwaitError(std::move(signOut)), nullptr);

  // The first three requests belong to the first restore, the fourth to the second restore and the
  // last to the sign-out.
  EXPECT_EQ(server.requestLines(),
            (Lines{"GET /api/v1/me", "POST /api/v1/auth/refresh", "GET /api/v1/me",
                   "GET /api/v1/me", "POST /api/v1/auth/logout"}));
  // The waiting operations use "access-2", so they must read the stored tokens when their turn
  // comes, not when they were called.
  EXPECT_EQ(server.requests()[3].header("Authorization"), "Bearer access-2");
  EXPECT_EQ(server.requests()[4].header("Authorization"), "Bearer access-2");
}

// Without tokens there is nothing to revoke, but a leftover user still has to go.
TEST_F(AuthRepositoryTest, SignOutWithoutStoredTokensSendsNothingAndClears) {
  Store(kUser, kStoredUser);
  EXPECT_EQ(AwaitError(repository->signOut()), nullptr);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(Stored(kUser), std::nullopt);
}

// `revokeStatuses` answer the logout calls in order; `refreshStatus` is empty when no refresh is
// scripted.
struct SignOutCase {
  const char* name;
  std::vector<int> revokeStatuses;
  std::optional<int> refreshStatus;
  Lines requests;
  const char* tokensLeft;  // nullptr when the session is cleared
};

void PrintTo(const SignOutCase& c, std::ostream* os) {
  *os << c.name;
}

class SignOut : public AuthRepositoryTest, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOut, RevokesThenClearsOrKeepsTheSession) {
  StoreSession();
  for (int status : GetParam().revokeStatuses) {
    server.script("POST", "/api/v1/auth/logout", Answer{.status = status});
  }
  if (GetParam().refreshStatus) {
    server.script("POST", "/api/v1/auth/refresh",
                  Answer{.status = *GetParam().refreshStatus, .body = RefreshPayload()});
  }
  // Sign-out reports failure by raising an exception, not through a Result, so null here means
  // success.
  const auto raised = AwaitError(repository->signOut());
  EXPECT_EQ(server.requestLines(), GetParam().requests);
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer access-1");
  if (GetParam().tokensLeft == nullptr) {
    EXPECT_EQ(raised, nullptr);
    EXPECT_EQ(Stored(kTokens), std::nullopt);
    EXPECT_EQ(Stored(kUser), std::nullopt);
  } else {
    EXPECT_THROW(std::rethrow_exception(raised), AppException);
    EXPECT_EQ(Stored(kTokens), QString(GetParam().tokensLeft));
    // The user stays together with the tokens, so a failed sign-out leaves a whole session.
    EXPECT_EQ(Stored(kUser), QString(kStoredUser));
  }
}

// The session is cleared when the service confirms the revocation or rejects the refresh, since no
// usable tokens remain then. A 500 from either call confirms nothing, so the session is kept. A
// second 401 after a refresh also keeps it, now with the refreshed tokens, whereas a restore would
// clear it.
INSTANTIATE_TEST_SUITE_P(
    Answers, SignOut,
    ::testing::Values(
        SignOutCase{"Revoked", {204}, std::nullopt, {"POST /api/v1/auth/logout"}, nullptr},
        SignOutCase{
            "RefreshedAndRevokedAgain",
            {401, 200},
            200,
            {"POST /api/v1/auth/logout", "POST /api/v1/auth/refresh", "POST /api/v1/auth/logout"},
            nullptr},
        SignOutCase{"RefreshRejected",
                    {401},
                    401,
                    {"POST /api/v1/auth/logout", "POST /api/v1/auth/refresh"},
                    nullptr},
        SignOutCase{
            "RevokeFailing", {500}, std::nullopt, {"POST /api/v1/auth/logout"}, kStoredTokens},
        SignOutCase{"RefreshFailing",
                    {401},
                    500,
                    {"POST /api/v1/auth/logout", "POST /api/v1/auth/refresh"},
                    kStoredTokens},
        SignOutCase{
            "RevokeRejectedAfterRefresh",
            {401, 401},
            200,
            {"POST /api/v1/auth/logout", "POST /api/v1/auth/refresh", "POST /api/v1/auth/logout"},
            kRefreshedTokens}),
    [](const auto& info) { return std::string(info.param.name); });

// The timeout comes out as HttpTimeoutError itself, without the worded failure that sign-in makes
// of it. The service may or may not have revoked the token, so the stored session is kept.
TEST_F(AuthRepositoryTest, SignOutRaisesTheRawTimeout) {
  StoreSession();
  server.script("POST", "/api/v1/auth/logout", Answer{.status = 204, .delay = kStall});
  EXPECT_THROW(std::rethrow_exception(AwaitError(repository->signOut())), HttpTimeoutError);
  EXPECT_EQ(Stored(kTokens), QString(kStoredTokens));
}

// For a caller that already knows the session is revoked: it only empties the store and sends no
// second logout.
TEST_F(AuthRepositoryTest, ClearingAConfirmedRevocationDeletesBothKeys) {
  StoreSession();
  EXPECT_EQ(AwaitError(repository->clearConfirmedRevokedSession()), nullptr);
  EXPECT_EQ(Stored(kTokens), std::nullopt);
  EXPECT_EQ(Stored(kUser), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace yunfan::testing
