/*
 * Checks how device records are read from the account service's JSON and how the repository sends
 * its list, bind and remove requests. The parsing tests pass JSON straight to fromJson. The
 * repository tests talk to a scripted HTTP server, so both the recorded requests and the errors
 * that reach the caller can be compared.
 */
#include "features/devices/data/device_repository.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/network/http_errors.h"
#include "features/raised_errors.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Answer = ScriptedHttpServer::Answer;

TEST(BoundDevice, ReadsEachFieldByItsRule) {
  const json entries = json::parse(R"([
    {"device_id":"abc123","device_name":"  ","is_current":"true","removal_pending":true,
     "created_at":"2025-03-01T08:30:00Z","last_seen_at":"never"},
    {"device_id":"d","device_name":" 书房 ","is_current":true,"created_at":20250301,
     "last_seen_at":null},
    {"device_id":"e","device_name":null}])");
  // A blank name becomes 设备, the string "true" does not count as true, and an unreadable
  // last_seen_at gives no time instead of an error.
  const BoundDevice blank = BoundDevice::fromJson(entries[0]);
  EXPECT_EQ(blank.deviceName().toStdString(), "设备");
  EXPECT_FALSE(blank.isCurrent());
  EXPECT_TRUE(blank.removalPending());
  EXPECT_EQ(blank.createdAt(), QDateTime::fromString("2025-03-01T08:30:00Z", Qt::ISODate));
  EXPECT_EQ(blank.lastSeenAt(), std::nullopt);

  const BoundDevice named = BoundDevice::fromJson(entries[1]);
  // Spaces around real text are kept; only a name with nothing else in it is replaced.
  EXPECT_EQ(named.deviceName().toStdString(), " 书房 ");
  EXPECT_TRUE(named.isCurrent());
  EXPECT_FALSE(named.removalPending());
  ASSERT_TRUE(named.createdAt());
  // created_at is the plain number 20250301 in this entry and is read by its digits as year, month
  // and day.
  EXPECT_EQ(named.createdAt()->date(), QDate(2025, 3, 1));
  EXPECT_EQ(BoundDevice::fromJson(entries[2]).deviceName().toStdString(), "设备");

  // The id and the name are stricter than the flags and times: a number raises an error, while a
  // null name only falls back to 设备.
  EXPECT_THROW(BoundDevice::fromJson(json::parse(R"({"device_id":5})")), FormatException);
  EXPECT_THROW(BoundDevice::fromJson(json::parse(R"({"device_id":"f","device_name":7})")),
               FormatException);
}

TEST(DeviceSnapshot, RequiresAnIntegerLimitAndADeviceArray) {
  const DeviceSnapshot snapshot = DeviceSnapshot::fromJson(
      json::parse(R"({"max_devices":2,"devices":[{"device_id":"a"},{"device_id":"b"}]})"));
  EXPECT_EQ(snapshot.maxDevices, 2);
  ASSERT_EQ(snapshot.devices.size(), 2);
  EXPECT_EQ(snapshot.devices[1].deviceId().toStdString(), "b");
  // The limit must be a JSON integer, so 2.0 fails although it equals 2. The last value is the
  // largest unsigned 64-bit number and must be refused, not wrapped round to a negative limit. One
  // bad device entry rejects the whole snapshot.
  for (const char* broken :
       {R"({"max_devices":2.0,"devices":[]})", R"({"max_devices":"2","devices":[]})",
        R"({"devices":[]})", R"({"max_devices":2,"devices":{}})",
        R"({"max_devices":2,"devices":[1]})", R"({"max_devices":2,"devices":[{}]})",
        R"({"max_devices":18446744073709551615,"devices":[]})"}) {
    EXPECT_THROW(DeviceSnapshot::fromJson(json::parse(broken)), FormatException) << broken;
  }
}

class DeviceRepositoryTest : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  // Must stay below server, whose address it takes while the fixture is being built.
  DeviceRepository repository{server.baseUrl(), kRequestLimit};
};

TEST_F(DeviceRepositoryTest, ListsBindsAndRemoves) {
  server.script("GET", "/api/v1/devices",
                Answer{.body = R"({"data":{"max_devices":2,"devices":[{"device_id":"a"}]}})"});
  server.script("POST", "/api/v1/devices/current", Answer{.body = "{}"});
  // The route is scripted with the plain id, while the recorded target checked below keeps its
  // escapes.
  server.script("DELETE", "/api/v1/devices/id/1 x", Answer{.body = ""});

  const auto listed = AwaitOutcome(repository.list("token-1"));
  ASSERT_TRUE(listed.value) << errorText(listed.error).toStdString();
  EXPECT_EQ(listed.value->devices.size(), 1);
  EXPECT_EQ(AwaitError(repository.bindCurrent("token-1", "dev-1", "windows 设备")), nullptr);
  EXPECT_EQ(AwaitError(repository.remove("token-1", "id/1 x")), nullptr);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].hasHeader("content-type"));
  EXPECT_EQ(requests[1].body, R"({"device_id":"dev-1","device_name":"windows 设备"})");
  EXPECT_EQ(requests[1].header("content-type"), "application/json");
  // The slash inside the id has to become %2F; left as it is, it would split the id into two path
  // segments.
  EXPECT_EQ(requests[2].target, "/api/v1/devices/id%2F1%20x");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer token-1");
  }
}

TEST_F(DeviceRepositoryTest, PassesFailuresThroughUnchanged) {
  server.script("GET", "/api/v1/devices", Answer{.status = 500});
  ExpectAppException(AwaitOutcome(repository.list("t")).error, AppExceptionType::api,
                     "The server failed while 管理设备.");
  server.script("GET", "/api/v1/devices", Answer{.body = R"({"max_devices":"2","devices":[]})"});
  EXPECT_THROW(std::rethrow_exception(AwaitOutcome(repository.list("t")).error), FormatException);
  // The answer is held for 10 seconds, longer than kRequestLimit lets the request wait.
  server.script("GET", "/api/v1/devices", Answer{.body = "{}", .delay = 10s});
  EXPECT_THROW(std::rethrow_exception(AwaitOutcome(repository.list("t")).error), HttpTimeoutError);
}

TEST_F(DeviceRepositoryTest, DisposeAbortsRequestsInFlightAndRefusesLaterOnes) {
  server.script("GET", "/api/v1/devices", Answer{.body = "{}", .delay = 10s});
  auto pending = repository.list("t");
  // The timer can fire only while AwaitOutcome runs the event loop, so dispose arrives about 50 ms
  // into a request whose answer would take 10 seconds.
  QTimer::singleShot(50ms, [this] { repository.dispose(); });
  EXPECT_THROW(std::rethrow_exception(AwaitOutcome(std::move(pending)).error), HttpTransportError);
  // A request made after dispose fails with the same error type as one that was cut off.
  EXPECT_THROW(std::rethrow_exception(AwaitError(repository.remove("t", "a"))), HttpTransportError);
}

}  // namespace
}  // namespace yunfan::testing
