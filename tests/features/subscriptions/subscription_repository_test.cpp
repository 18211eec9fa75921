/*
 * Drives the subscription repository against a scripted local HTTP server and checks both what it
 * sends and what it returns. Creating an order first stores a request id for the user and plan,
 * then posts it, and removes it only after a valid order came back, so that retries name the same
 * request. The first fixture uses the keychain of its base class; the other tests use a store
 * whose reads, writes and removals can be made to fail. Order and plan reads are checked for
 * paths, headers and the way each kind of failure is reported.
 */
#include "features/subscriptions/data/subscription_repository.h"

#include <gtest/gtest.h>

#include <QUuid>
#include <nlohmann/json.hpp>

#include "core/network/http_errors.h"
#include "features/raised_errors.h"
#include "support/failing_secure_store.h"
#include "support/scripted_http_server.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Answer = ScriptedHttpServer::Answer;

constexpr char kOrder[] = R"({
  "id": "ord-1", "plan_id": "monthly", "plan_name": "月度会员", "status": "pending",
  "address": "TXYZabc123", "payment_method": "usdt", "asset": "USDT", "network": "TRON",
  "amount_units": "25000000", "received_units": "0", "expires_at": "2030-01-01T00:30:00Z"})";

// Builds the enveloped form of an answer. Some tests send the bare body instead, and the
// repository has to accept both.
std::string Wrapped(const std::string& data) {
  return R"({"data":)" + data + "}";
}

class SubscriptionRepositoryTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against an empty
    // address.
    ASSERT_FALSE(server.baseUrl().isEmpty());
    repository =
        std::make_unique<SubscriptionRepository>(server.baseUrl(), keychain, kRequestLimit);
  }

  Outcome<PaymentOrder> Subscribe(const QString& plan, const QString& user) {
    return AwaitOutcome(repository->subscribeToPlan("token-1", plan, user));
  }

  // The "request_id" of every order request so far.
  std::vector<std::string> RequestIds() const {
    std::vector<std::string> ids;
    for (const auto& request : server.requests()) {
      // Reads are skipped because only order requests carry an id. A POST without one makes at()
      // throw and so fails the test.
      if (request.method == "POST") ids.push_back(json::parse(request.body).at("request_id"));
    }
    return ids;
  }

  ScriptedHttpServer server;
  // Created in SetUp because it needs the server's address and the keychain. Declared after the
  // server, it is destroyed first and never outlives it.
  std::unique_ptr<SubscriptionRepository> repository;
};

TEST_F(SubscriptionRepositoryTest, ReusesTheRequestIdUntilTheFirstSuccessThenRenewsIt) {
  server.script("POST", "/api/v1/orders", Answer{.status = 500});
  server.script("POST", "/api/v1/orders", Answer{.status = 502});
  // The last scripted answer has to serve two calls: the fourth Subscribe below also needs a
  // success, but only three answers are scripted.
  server.script("POST", "/api/v1/orders", Answer{.body = Wrapped(kOrder)});
  ExpectAppException(Subscribe("monthly", "u1").error, AppExceptionType::api,
                     "The server failed while creating your order.");
  ExpectAppException(Subscribe("monthly", "u1").error, AppExceptionType::api,
                     "The server failed while creating your order.");
  const auto created = Subscribe("monthly", "u1");
  ASSERT_TRUE(created.value) << errorText(created.error).toStdString();
  EXPECT_EQ(created.value->id().toStdString(), "ord-1");
  EXPECT_EQ(created.value->amount().toStdString(), "25.000000");
  ASSERT_TRUE(Subscribe("monthly", "u1").value);

  const auto ids = RequestIds();
  ASSERT_EQ(ids.size(), 4u);
  // The two failures and the first success share one id. That success removes it from the store,
  // so the fourth request has to draw a new one.
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[1], ids[2]);
  EXPECT_NE(ids[2], ids[3]);
  const QUuid uuid = QUuid::fromString(QString::fromStdString(ids[0]));
  EXPECT_EQ(uuid.version(), QUuid::Random);
  // Comparing the text again after parsing proves that the id was sent in the plain lower-case
  // form without braces.
  EXPECT_EQ(uuid.toString(QUuid::WithoutBraces).toStdString(), ids[0]);
  // The fourth call succeeded too, so its id must be gone as well.
  EXPECT_EQ(AwaitValue(keychain->read("usdt_order_request:u1:monthly")), std::nullopt);
}

TEST_F(SubscriptionRepositoryTest, NeverSharesARequestIdAcrossPlansOrUsers) {
  server.script("POST", "/api/v1/orders", Answer{.status = 500});
  Subscribe("monthly", "u1");
  Subscribe("yearly", "u1");
  Subscribe("monthly", "u2");
  // Returns to the first pair after two others have failed. Getting the first id back shows that
  // pending ids are kept side by side and that a new pair does not overwrite an older one.
  Subscribe("monthly", "u1");
  const auto ids = RequestIds();
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[0], ids[2]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_EQ(ids[0], ids[3]);
}

TEST_F(SubscriptionRepositoryTest, SendsTheOrderRequestAndEncodesTheStoreKey) {
  // The failure is deliberate: after a success the id would be removed and could not be read back
  // from the store below.
  server.script("POST", "/api/v1/orders", Answer{.status = 500});
  // The colon separates user and plan in the store key. Unencoded, user "a:b" with plan "c" and
  // user "a" with plan "b:c" would both end in "a:b:c". The request body still carries the plan id
  // as given.
  Subscribe("plan:a/b", "user 1");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  const json body = json::parse(requests[0].body);
  EXPECT_EQ(body.at("plan_id"), "plan:a/b");
  // Both parts are encoded, so no user or plan can forge another pair's key.
  EXPECT_EQ(AwaitValue(keychain->read("usdt_order_request:user%201:plan%3Aa%2Fb")),
            QString::fromStdString(body.at("request_id")));
}

// A 2xx answer whose order breaks a rule may still have created the order, so the retry must
// name the same request and the service can answer with that order instead of a second one.
TEST_F(SubscriptionRepositoryTest, AnAcceptedOrderThatBreaksARuleKeepsItsRequestId) {
  json brokenOrder = json::parse(kOrder);
  brokenOrder["amount_units"] = "-1";
  server.script("POST", "/api/v1/orders", Answer{.body = Wrapped(brokenOrder.dump())});
  server.script("POST", "/api/v1/orders", Answer{.body = Wrapped(kOrder)});
  EXPECT_FALSE(Subscribe("monthly", "u1").value.has_value());
  // Read between the two calls, since the success that follows removes the entry.
  const std::optional<QString> kept = AwaitValue(keychain->read("usdt_order_request:u1:monthly"));
  ASSERT_TRUE(kept.has_value());

  ASSERT_TRUE(Subscribe("monthly", "u1").value.has_value());
  const auto ids = RequestIds();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], kept->toStdString());
  EXPECT_EQ(ids[1], ids[0]);
}

TEST_F(SubscriptionRepositoryTest, ReportsFailuresWithTheOrderMessages) {
  json lowerCaseNetwork = json::parse(kOrder);
  lowerCaseNetwork["network"] = "tron";
  server.script("POST", "/api/v1/orders", Answer{.body = lowerCaseNetwork.dump()});
  const auto rejected = Subscribe("monthly", "u1");
  ExpectAppException(rejected.error, AppExceptionType::network,
                     "Failed to reach the billing service.");
  // While an order is being created, a broken answer is wrapped as a network error with the format
  // error as its cause. Reading an order raises the format error itself, as OrderReadingTest
  // shows.
  ExpectFormatException(CauseOf(rejected.error), "Invalid USDT payment order.");

  server.script("POST", "/api/v1/orders", Answer{.body = "{}", .delay = kStall});
  const auto stalled = Subscribe("monthly", "u1");
  ExpectAppException(stalled.error, AppExceptionType::network, "Timed out creating your order.");
  // The cause tells a real timeout from other network errors. The body "{}" is no valid order
  // either, so the message alone must not be that of a rejected answer.
  EXPECT_THROW(std::rethrow_exception(CauseOf(stalled.error)), HttpTimeoutError);

  // The service's own message replaces the fixed text here, whereas the 500 and 502 answers
  // without a body fall back to the repository's wording.
  server.script("POST", "/api/v1/orders", Answer{.status = 403, .body = R"({"message":"no"})"});
  ExpectAppException(Subscribe("monthly", "u1").error, AppExceptionType::unauthorized, "no");
}

// The id must be read and stored before the request leaves. If an order were sent with an id that
// was not saved, a later retry could not name it again and might create a second order.
TEST(SubscriptionRepositoryStore, AStoreFailureIsRaisedUnchangedAndSendsNothing) {
  ScriptedHttpServer server;
  auto store = std::make_shared<FailingSecureStore>();
  SubscriptionRepository repository(server.baseUrl(), store, kRequestLimit);
  store->failReads = true;
  EXPECT_THROW(
      std::rethrow_exception(AwaitOutcome(repository.subscribeToPlan("t", "monthly", "u1")).error),
      SecureStoreError);
  store->failReads = false;
  store->failWrites = true;
  EXPECT_THROW(
      std::rethrow_exception(AwaitOutcome(repository.subscribeToPlan("t", "monthly", "u1")).error),
      SecureStoreError);
  EXPECT_TRUE(server.requests().empty());
}

// The service has answered with a valid order, yet the call fails because the id is still stored.
// Reporting success would let the next purchase silently reuse the old id. The second call sends
// the same id, and its removal then empties the store.
TEST(SubscriptionRepositoryStore, AKeyThatCannotBeDeletedFailsAndIsReusedNextTime) {
  ScriptedHttpServer server;
  server.script("POST", "/api/v1/orders", Answer{.body = kOrder});
  auto store = std::make_shared<FailingSecureStore>();
  store->failRemoves = true;
  SubscriptionRepository repository(server.baseUrl(), store, kRequestLimit);
  ExpectAppException(AwaitOutcome(repository.subscribeToPlan("t", "monthly", "u1")).error,
                     AppExceptionType::network, "Failed to reach the billing service.");
  store->failRemoves = false;
  ASSERT_TRUE(AwaitOutcome(repository.subscribeToPlan("t", "monthly", "u1")).value);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(json::parse(requests[0].body).at("request_id"),
            json::parse(requests[1].body).at("request_id"));
  EXPECT_TRUE(store->values.isEmpty());
}

class OrderReadingTest : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  // The initializer reads server.baseUrl(), so the server must stay declared above the repository.
  SubscriptionRepository repository{server.baseUrl(), std::make_shared<FailingSecureStore>(),
                                    kRequestLimit};
};

TEST_F(OrderReadingTest, ReadsOneOrderByItsEncodedIdentifier) {
  server.script("GET", "/api/v1/orders/a/b c", Answer{.body = Wrapped(kOrder)});
  const auto order = AwaitOutcome(repository.getOrder("token-1", "a/b c"));
  ASSERT_TRUE(order.value) << errorText(order.error).toStdString();
  EXPECT_EQ(order.value->address().toStdString(), "TXYZabc123");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The script is matched by the decoded path, while target holds the raw one. An unencoded slash
  // would split the identifier into two path segments.
  EXPECT_EQ(requests[0].target, "/api/v1/orders/a%2Fb%20c");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer token-1");
}

TEST_F(OrderReadingTest, ListsOrdersInServiceOrder) {
  json second = json::parse(kOrder);
  second["id"] = "ord-2";
  second["status"] = "paid";
  server.script("GET", "/api/v1/orders",
                Answer{.body = Wrapped("[" + std::string(kOrder) + "," + second.dump() + "]")});
  const auto orders = AwaitOutcome(repository.listOrders("token-1"));
  ASSERT_TRUE(orders.value) << errorText(orders.error).toStdString();
  ASSERT_EQ(orders.value->size(), 2);
  EXPECT_EQ(orders.value->at(0).id().toStdString(), "ord-1");
  EXPECT_TRUE(orders.value->at(1).isPaid());
}

TEST_F(OrderReadingTest, RaisesABrokenOrderUnwrappedAndARequestFailureAsNetwork) {
  json numberAmount = json::parse(kOrder);
  numberAmount["amount_units"] = 25000000;
  server.script("GET", "/api/v1/orders/ord-1", Answer{.body = numberAmount.dump()});
  ExpectFormatException(AwaitOutcome(repository.getOrder("t", "ord-1")).error,
                        "Invalid USDT amount.");

  // One entry that is not an object fails the whole order list, unlike the plan list, which skips
  // such entries.
  server.script("GET", "/api/v1/orders", Answer{.body = R"({"data":[7]})"});
  ExpectFormatException(AwaitOutcome(repository.listOrders("t")).error,
                        "Invalid USDT payment order.");

  server.script("GET", "/api/v1/orders/ord-1", Answer{.body = "{}", .delay = kStall});
  ExpectAppException(AwaitOutcome(repository.getOrder("t", "ord-1")).error,
                     AppExceptionType::network, "订单查询失败，请检查网络后重试。");

  // Nothing is expected to listen on port 1, so the connection itself fails. The message is the
  // same as for the timeout above.
  SubscriptionRepository unreachable("http://127.0.0.1:1", std::make_shared<FailingSecureStore>(),
                                     kRequestLimit);
  ExpectAppException(AwaitOutcome(unreachable.listOrders("t")).error, AppExceptionType::network,
                     "订单查询失败，请检查网络后重试。");
}

TEST_F(OrderReadingTest, ListsPlansSkippingNonObjects) {
  // Four entries give two plans: the number and the text are dropped, and the order of the rest is
  // kept. Plans are requested without a token.
  server.script("GET", "/api/v1/plans",
                Answer{.body = R"({"data":[{"id":"a","duration_days":30},7,"x",{"id":"b"}]})"});
  const auto plans = AwaitOutcome(repository.listPlans());
  ASSERT_TRUE(plans.value) << errorText(plans.error).toStdString();
  ASSERT_EQ(plans.value->size(), 2);
  EXPECT_EQ(plans.value->at(0).durationDays(), 30);
  EXPECT_EQ(plans.value->at(1).id().toStdString(), "b");
  EXPECT_FALSE(server.requests()[0].hasHeader("authorization"));

  server.script("GET", "/api/v1/plans", Answer{.body = "[]"});
  EXPECT_TRUE(AwaitOutcome(repository.listPlans()).value->isEmpty());
}

TEST_F(OrderReadingTest, ReportsPlanFailures) {
  // Skipping applies only to entries that are not objects. An object with a numeric id breaks a
  // plan rule and fails the whole list, even though the first plan is valid.
  server.script("GET", "/api/v1/plans", Answer{.body = R"([{"id":"a"},{"id":1}])"});
  ExpectAppException(AwaitOutcome(repository.listPlans()).error, AppExceptionType::network,
                     "Failed to load plans.");
  server.script("GET", "/api/v1/plans", Answer{.body = "[]", .delay = kStall});
  ExpectAppException(AwaitOutcome(repository.listPlans()).error, AppExceptionType::network,
                     "Timed out loading plans.");
  server.script("GET", "/api/v1/plans", Answer{.status = 503, .body = R"({"message":"维护中"})"});
  ExpectAppException(AwaitOutcome(repository.listPlans()).error, AppExceptionType::api, "维护中");
}

// Hostile bodies must end in an error, never in a crash.
TEST_F(OrderReadingTest, SurvivesHostileBodies) {
  // The brackets are balanced, so depth is the only problem: 200000 levels could exhaust the stack
  // of code that recurses once per level. The third body tests a number beyond the range of a
  // double.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  for (const std::string& body :
       {deep, R"({"data":)" + deep + "}", std::string(R"({"data":{"amount_units":1e400}})")}) {
    server.script("GET", "/api/v1/orders/x", Answer{.body = body});
    ExpectAppException(AwaitOutcome(repository.getOrder("t", "x")).error,
                       AppExceptionType::unexpected,
                       "Received a malformed response while loading payment order.");
  }
}

}  // namespace
}  // namespace yunfan::testing
