/*
 * Checks how a redeem result is read and how its days are counted, then which requests the
 * repository sends and how it reports failures. The repository talks to a scripted HTTP server: a
 * test sets the answer for a method and path, runs the call to its end with AwaitOutcome, and
 * examines the value, the error or the recorded requests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/network/http_errors.h"
#include "features/raised_errors.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/redeem/domain/redeem_result.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Answer = ScriptedHttpServer::Answer;

TEST(RedeemResult, CountsAddedDaysFromThePlanName) {
  // A month counts as 30 days, a week as 7, and a bare number as days. "12个月 + 2周" gives 12 × 30 =
  // 360 and not 374, so the weeks after the months add nothing. Without a number the result is 0.
  for (const auto& [name, days] :
       {std::pair{"3个月会员", 90}, std::pair{"体验1周", 7}, std::pair{"365", 365},
        std::pair{"年度会员", 0}, std::pair{"12个月 + 2周", 360}, std::pair{"月卡", 0},
        std::pair{"", 0}}) {
    EXPECT_EQ(RedeemResult("p", QString::fromUtf8(name), {}).addedDays(), days) << name;
  }
  // An absurd number saturates instead of overflowing.
  EXPECT_GT(RedeemResult("p", QString(400, '9') + "月", {}).addedDays(), 0);
}

TEST(RedeemResult, ReadsLenientlyAndRejectsWrongTypes) {
  const RedeemResult bare = RedeemResult::fromJson(json::parse(R"({"plan_id":null})"));
  EXPECT_EQ(bare.planId().toStdString(), "");
  // A missing end reads as the epoch, 0 ms, and so does text that is no date; neither is an error.
  EXPECT_EQ(bare.expiresAt().toMSecsSinceEpoch(), 0);
  EXPECT_EQ(RedeemResult::fromJson(json::parse(R"({"expires_at":"soon"})"))
                .expiresAt()
                .toMSecsSinceEpoch(),
            0);
  const RedeemResult full = RedeemResult::fromJson(json::parse(
      R"({"code":"ABC","plan_id":"m","plan_name":"1个月","expires_at":"2030-01-01T00:00:00Z"})"));
  EXPECT_EQ(full.expiresAt(), QDateTime::fromString("2030-01-01T00:00:00Z", Qt::ISODate));
  // Null and absent fields are tolerated, but a value of another JSON type is not, even a number
  // whose digits look like a date.
  for (const char* broken : {R"({"plan_name":30})", R"({"code":1})", R"({"plan_id":[]})",
                             R"({"expires_at":20300101})"}) {
    EXPECT_THROW(RedeemResult::fromJson(json::parse(broken)), FormatException) << broken;
  }
}

class RedeemRepositoryTest : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  // The limit is passed in so that the stalled answer in the failure test runs into it.
  RedeemRepository repository{server.baseUrl(), kRequestLimit};
};

TEST_F(RedeemRepositoryTest, PostsTheCodeAndTheFreeWeekClaim) {
  // One answer is wrapped in "data" and the other is bare; the repository must read both.
  server.script("POST", "/api/v1/redeem/apply",
                Answer{.body = R"({"data":{"plan_id":"m","plan_name":"3个月"}})"});
  server.script("POST", "/api/v1/redeem/free-week",
                Answer{.body = R"({"plan_id":"w","plan_name":"1周"})"});
  const auto applied = AwaitOutcome(repository.applyCode("token-1", " AB-12 "));
  ASSERT_TRUE(applied.value) << errorText(applied.error).toStdString();
  EXPECT_EQ(applied.value->addedDays(), 90);
  const auto claimed = AwaitOutcome(repository.claimFreeWeek("token-1"));
  ASSERT_TRUE(claimed.value) << errorText(claimed.error).toStdString();
  EXPECT_EQ(claimed.value->planId().toStdString(), "w");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The repository sends the code exactly as given, blanks included. Trimming belongs to the page.
  EXPECT_EQ(requests[0].body, R"({"code":" AB-12 "})");
  // The claim has nothing to say but still posts an empty JSON object, which fits its content
  // type.
  EXPECT_EQ(requests[1].body, "{}");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer token-1");
    EXPECT_EQ(request.header("content-type"), "application/json");
  }
}

TEST_F(RedeemRepositoryTest, ReportsFailuresWithTheRedeemMessages) {
  // When the service refuses with a message of its own, that text reaches the user unchanged, as
  // an `api` error.
  server.script("POST", "/api/v1/redeem/apply",
                Answer{.status = 400, .body = R"({"message":"兑换券已使用"})"});
  ExpectAppException(AwaitOutcome(repository.applyCode("t", "X")).error, AppExceptionType::api,
                     "兑换券已使用");
  // A successful status with an unreadable body counts as a `network` failure with a fixed text,
  // so no parsing detail leaks into the message.
  server.script("POST", "/api/v1/redeem/apply", Answer{.body = R"({"plan_name":3})"});
  ExpectAppException(AwaitOutcome(repository.applyCode("t", "X")).error, AppExceptionType::network,
                     "Failed to reach the redeem service.");
  server.script("POST", "/api/v1/redeem/free-week", Answer{.body = "{}", .delay = 10s});
  const auto stalled = AwaitOutcome(repository.claimFreeWeek("t"));
  ExpectAppException(stalled.error, AppExceptionType::network,
                     "Timed out while claiming your free week.");
  // The timeout stays available as the cause beneath the readable message.
  EXPECT_THROW(std::rethrow_exception(CauseOf(stalled.error)), HttpTimeoutError);
}

}  // namespace
}  // namespace yunfan::testing
