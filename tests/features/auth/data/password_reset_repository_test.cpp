/*
 * Drives PasswordResetRepository against a scripted HTTP server and checks both what it sends and
 * what it raises. A test scripts an answer for a route, runs a call to its end through Raised,
 * then reads the recorded requests or the returned error. Raised turns the outcome into an
 * optional AppException, so success compares equal to nullopt. The failure table feeds one
 * parameterised test, one row per answer.
 */
#include "features/auth/data/password_reset_repository.h"

#include <gtest/gtest.h>

#include "core/errors/app_exception.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;

using Answer = ScriptedHttpServer::Answer;

// An exception_ptr can't be inspected directly, so it is rethrown and caught by type. Another
// exception type leaves as runtime_error, which fails the test instead of passing for an expected
// error.
std::optional<AppException> Raised(QCoro::Task<void> task) {
  const auto raised = AwaitError(std::move(task));
  if (!raised) return std::nullopt;
  try {
    std::rethrow_exception(raised);
  } catch (const AppException& error) {
    return error;
  } catch (...) {
    throw std::runtime_error("not an AppException");
  }
}

TEST(PasswordResetRepository, SendsTrimmedFieldsAndThePasswordAsTyped) {
  ScriptedHttpServer server;
  server.script("POST", "/api/v1/auth/forgot-password", Answer{.status = 204});
  server.script("POST", "/api/v1/auth/reset-password", Answer{.body = R"({"ok":true})"});
  PasswordResetRepository repository(server.baseUrl(), kRequestLimit);

  EXPECT_EQ(Raised(repository.requestReset("  u@example.com ")), std::nullopt);
  // The token loses its space and newline while the password keeps its outer spaces, since spaces
  // can belong to a password.
  EXPECT_EQ(Raised(repository.resetPassword(" 123456\n", " new pw ")), std::nullopt);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"email":"u@example.com"})");
  EXPECT_EQ(requests[1].body, R"({"token":"123456","password":" new pw "})");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
}

struct ResetFailure {
  const char* name;
  Answer answer;
  AppExceptionType type;
  const char* message;
  std::optional<int> statusCode;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ResetFailure& c, std::ostream* os) {
  *os << c.name;
}

class PasswordResetFailures : public ::testing::TestWithParam<ResetFailure> {};

TEST_P(PasswordResetFailures, RaiseTheirOwnTexts) {
  ScriptedHttpServer server;
  server.script("POST", "/api/v1/auth/reset-password", GetParam().answer);
  PasswordResetRepository repository(server.baseUrl(), kRequestLimit);
  const auto error = Raised(repository.resetPassword("123456", "pw"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->type(), GetParam().type);
  EXPECT_EQ(error->message(), QString::fromUtf8(GetParam().message));
  EXPECT_EQ(error->statusCode(), GetParam().statusCode);
}

// For 503 the service's "down" gives way to a fixed text, while 400 passes "Invalid code" through.
// The 500 without a body gets a fallback sentence. Stalled would succeed with its 204 if that came
// in time; the delay alone turns it into a network error, which has no status code.
INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordResetFailures,
    ::testing::Values(
        ResetFailure{"Unavailable", Answer{.status = 503, .body = R"({"message":"down"})"},
                     AppExceptionType::api, "密码找回服务暂不可用，请稍后再试。", 503},
        ResetFailure{"BadCode", Answer{.status = 400, .body = R"({"message":"Invalid code"})"},
                     AppExceptionType::api, "Invalid code", 400},
        ResetFailure{"ServerError", Answer{.status = 500}, AppExceptionType::api,
                     "The server failed while resetting your password.", 500},
        ResetFailure{"Stalled", Answer{.status = 204, .delay = kStall}, AppExceptionType::network,
                     "网络连接失败，请稍后重试。", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// No answer is scripted because the call must fail before anything reaches the server. The null
// cause shows that no underlying exception was wrapped.
TEST(PasswordResetRepository, CallsAfterDisposeFailAsNetworkErrors) {
  ScriptedHttpServer server;
  PasswordResetRepository repository(server.baseUrl(), kRequestLimit);
  repository.dispose();
  const auto error = Raised(repository.requestReset("u@example.com"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->type(), AppExceptionType::network);
  EXPECT_EQ(error->cause(), nullptr);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace yunfan::testing
