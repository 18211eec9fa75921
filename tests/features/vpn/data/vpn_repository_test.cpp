/*
 * Checks how the VPN repository posts an issue request and how it sorts the answers into a parsed
 * profile or one of several exceptions. The fixture points a repository at a scripted server, and
 * a helper turns whatever the request raised into an exception pointer that tests rethrow and
 * inspect. HTTP errors, timeouts and lost connections become application errors, whereas malformed
 * bodies of successful answers surface as format or JSON type errors without wrapping. A rethrown
 * exception of a type the test does not catch escapes and fails the test.
 */
#include "features/vpn/data/vpn_repository.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/errors/app_exception.h"
#include "core/errors/format_exception.h"
#include "core/network/http_errors.h"
#include "features/vpn/domain/issued_config.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kIssuePath[] = "/api/v1/config/issue";
// The text expected for a 403 whose body offers no usable message.
constexpr char kRefusal[] = "连接被拒绝，请检查套餐设备数量或账号状态。";
using Answer = ScriptedHttpServer::Answer;

// The bare issued object; tests wrap it in "data" or in an array as they need.
constexpr char kIssued[] =
    R"({"peer_id":"peer-7","config":{"address":"hk1.example.net","port":443,"uuid":"u",)"
    R"("sni":"www.example.com","public_key":"k"}})";

// Counts copies, not bytes: 300 copies of one Chinese character are 300 characters but 900 bytes
// in UTF-8.
std::string Repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

class VpnRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.baseUrl().isEmpty());
    // Built here because the base URL must be known first. The time limit is what the stalled case
    // runs into.
    repository = std::make_unique<VpnRepository>(server.baseUrl(), kRequestLimit);
  }

  // What issueConfig raised; a runtime_error, which no test catches, when it returned.
  std::exception_ptr IssueError(QString countryCode = QStringLiteral("HK")) {
    // The repository and code go in as coroutine parameters, which are copied into the coroutine's
    // own frame. As captures they would live in the temporary lambda, which is gone once this full
    // expression ends.
    std::exception_ptr raised =
        AwaitError([](VpnRepository* repository, QString code) -> QCoro::Task<void> {
          co_await repository->issueConfig(QStringLiteral("access-1"), code,
                                           QStringLiteral("device-1"));
        }(repository.get(), countryCode));
    // Rethrowing a null exception pointer is undefined, so a call that returned normally is given
    // an exception of its own.
    return raised ? raised : std::make_exception_ptr(std::runtime_error("issueConfig returned"));
  }

  ScriptedHttpServer server;
  std::unique_ptr<VpnRepository> repository;
};

TEST_F(VpnRepositoryTest, PostsTheDeviceBeforeTheCountryWithTheTokenAndReadsTheProfile) {
  // This answer nests the issued object in "data", while the failure cases that reuse kIssued send
  // it bare or in an array.
  server.script("POST", kIssuePath, Answer{.body = std::string(R"({"data":)") + kIssued + "}"});
  const IssuedConfig issued = AwaitValue(
      repository->issueConfig(QStringLiteral("access-1"), QStringLiteral("HK"), "device-1"));

  EXPECT_EQ(issued.peerId(), QStringLiteral("peer-7"));
  EXPECT_EQ(issued.config().address(), QStringLiteral("hk1.example.net"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Compared as text, so the order of the two members counts as well as their values.
  EXPECT_EQ(requests[0].body, R"({"device_id":"device-1","country_code":"HK"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
}

TEST_F(VpnRepositoryTest, AnEmptyRegionFailsWithoutARequest) {
  try {
    // A null QString is empty too, and the request count below shows it is refused before anything
    // is sent.
    std::rethrow_exception(IssueError(QString()));
  } catch (const AppException& error) {
    EXPECT_EQ(error.type(), AppExceptionType::unexpected);
    EXPECT_EQ(error.message(), QStringLiteral("Missing VPN region."));
  }
  EXPECT_TRUE(server.requests().empty());
}

// One HTTP answer and the application error it must become. An empty statusCode means the error
// must carry no status, even when the answer had one.
struct StatusCase {
  const char* name;
  Answer answer;
  AppExceptionType type;
  std::string message;
  std::optional<int> statusCode;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class IssueFailures : public VpnRepositoryTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(IssueFailures, BecomeTheirOwnApplicationErrors) {
  server.script("POST", kIssuePath, GetParam().answer);
  try {
    // Rethrowing gives typed access to the error; were the request to succeed, the substitute
    // runtime_error would pass the handler by and fail the test.
    std::rethrow_exception(IssueError());
  } catch (const AppException& error) {
    EXPECT_EQ(error.type(), GetParam().type);
    EXPECT_EQ(error.message().toStdString(), GetParam().message);
    EXPECT_EQ(error.statusCode(), GetParam().statusCode);
  }
  // A refused or unauthorised issue is never retried with a refreshed token.
  EXPECT_EQ(server.requests().size(), 1u);
}

// The longest server message that is passed on; with one more character the case below expects the
// fallback text.
const std::string kLongestRefusal = Repeated("拒", 300);

// Only a 403 keeps its status, and its message is shown if it is a non-empty string of at most 300
// characters in valid UTF-8, whatever charset the header declares. Anything else in a 403 gives
// the fallback. The 402 and 401 bodies hold messages too, but fixed texts replace them. The
// stalled answer has a well-formed body, so its timeout comes from the delay alone.
INSTANTIATE_TEST_SUITE_P(
    Answers, IssueFailures,
    ::testing::Values(
        StatusCase{"InactiveSubscription", Answer{.status = 402, .body = R"({"message":"pay up"})"},
                   AppExceptionType::unexpected,
                   "Your subscription is not active. Please renew to connect.", std::nullopt},
        StatusCase{"RefusedWithAMessage",
                   Answer{.status = 403, .body = R"({"message":"设备数量已达上限"})"},
                   AppExceptionType::api, "设备数量已达上限", 403},
        StatusCase{"RefusalInUtf8WithoutCharset",
                   Answer{.status = 403,
                          .body = R"({"message":"设备数量已达上限"})",
                          .contentType = "text/plain"},
                   AppExceptionType::api, "设备数量已达上限", 403},
        StatusCase{"RefusalInUtf8DespiteALatin1Charset",
                   Answer{.status = 403,
                          .body = R"({"message":"设备数量已达上限"})",
                          .contentType = "application/json; charset=iso-8859-1"},
                   AppExceptionType::api, "设备数量已达上限", 403},
        StatusCase{"RefusalOf300Characters",
                   Answer{.status = 403, .body = R"({"message":")" + kLongestRefusal + "\"}"},
                   AppExceptionType::api, kLongestRefusal, 403},
        StatusCase{"RefusalOf301Characters",
                   Answer{.status = 403, .body = R"({"message":")" + kLongestRefusal + "拒\"}"},
                   AppExceptionType::api, kRefusal, 403},
        StatusCase{"RefusalWithAnEmptyMessage", Answer{.status = 403, .body = R"({"message":""})"},
                   AppExceptionType::api, kRefusal, 403},
        StatusCase{"RefusalWithANumericMessage", Answer{.status = 403, .body = R"({"message":7})"},
                   AppExceptionType::api, kRefusal, 403},
        StatusCase{"RefusalThatIsNotJson", Answer{.status = 403, .body = "<html>denied</html>"},
                   AppExceptionType::api, kRefusal, 403},
        StatusCase{"RefusalThatIsNotUtf8",
                   Answer{.status = 403, .body = "{\"message\":\"\xff\xfe\"}"},
                   AppExceptionType::api, kRefusal, 403},
        StatusCase{"Unauthorised", Answer{.status = 401, .body = R"({"message":"expired"})"},
                   AppExceptionType::unexpected, "Failed to issue VPN config (HTTP 401).",
                   std::nullopt},
        StatusCase{"ServerError", Answer{.status = 500}, AppExceptionType::unexpected,
                   "Failed to issue VPN config (HTTP 500).", std::nullopt},
        StatusCase{"Stalled", Answer{.body = kIssued, .delay = kStall}, AppExceptionType::network,
                   "Timed out issuing VPN config.", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VpnRepositoryTest, AnUnreachableServiceIsANetworkFailure) {
  // Replaces the fixture's repository with one aimed at port 1 on the loopback address, where the
  // connection is expected to be refused.
  repository = std::make_unique<VpnRepository>(QStringLiteral("http://127.0.0.1:1"), kRequestLimit);
  try {
    std::rethrow_exception(IssueError());
  } catch (const AppException& error) {
    EXPECT_EQ(error.type(), AppExceptionType::network);
    EXPECT_EQ(error.message(), QStringLiteral("Failed to reach the VPN service."));
    // The original transport error stays attached as the cause, so callers can still tell what
    // went wrong underneath.
    EXPECT_THROW(std::rethrow_exception(error.cause()), HttpTransportError);
  }
}

TEST_F(VpnRepositoryTest, MalformedSuccessfulAnswersRaiseTheirFormatErrorsUnwrapped) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Balanced brackets, 100000 levels deep: valid JSON whose depth is the sole reason for refusing
  // it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The cases also fix the order of the checks. An empty config object without a peer id reports
  // the peer id, so that is tested before the config's contents. The deep body has no config
  // either, yet the depth limit of 256 is what gets reported, since it applies while parsing.
  for (const Case& c :
       {Case{"", "Invalid JSON at byte 1"}, Case{"<html>", "Invalid JSON at byte 1"},
        Case{R"({"peer_id":"p"})", "Missing Reality config payload."},
        Case{R"({"config":{}})", "Missing peer id payload."},
        Case{R"({"peer_id":"p","config":{"port":"443"}})", "Invalid Reality config payload."},
        Case{R"({"peer_id":"p","junk":)" + deep + "}", "JSON nested deeper than 256 levels"}}) {
    server.script("POST", kIssuePath, Answer{.body = c.body});
    try {
      std::rethrow_exception(IssueError());
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message().toStdString(), c.message) << c.body.substr(0, 40);
    } catch (...) {
      // Also reached when the malformed body was accepted, through the helper's substitute
      // exception.
      ADD_FAILURE() << "not a format error for " << c.body.substr(0, 40);
    }
  }
}

TEST_F(VpnRepositoryTest, ASuccessfulAnswerThatIsNotAnObjectIsATypeError) {
  // The array parses, so this is no JSON syntax error; the failure comes from treating the top
  // level as an object, and the library's own exception is let through.
  server.script("POST", kIssuePath, Answer{.body = std::string("[") + kIssued + "]"});
  EXPECT_THROW(std::rethrow_exception(IssueError()), nlohmann::json::type_error);
}

}  // namespace
}  // namespace yunfan::testing
