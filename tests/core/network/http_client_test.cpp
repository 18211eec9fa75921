/*
 * Tests HttpClient against a local server that answers each path as scripted and records what it
 * received. A test scripts its answers first, then points a client at the server's base URL,
 * awaits the request and checks the response or the type of error. Failures come in three types:
 * HttpTimeoutError when the complete answer misses the limit, HttpTransportError for refused
 * connections, plain HTTP to another host and closed or destroyed clients, and FormatException for
 * a body over the cap. Statuses such as 302 and 401 are ordinary responses.
 */
#include "core/network/http_client.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "core/network/http_errors.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;
using Answer = ScriptedHttpServer::Answer;

class HttpClientTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on with a server
  // that has no address.
  void SetUp() override { ASSERT_FALSE(server.baseUrl().isEmpty()); }

  // Runs the request and returns what it raised, or null.
  template <typename Request>
  std::exception_ptr Raised(Request request) {
    // The callable is a parameter of the coroutine and not a capture: parameters are kept in the
    // coroutine frame, while captures would die with the temporary lambda as soon as the task is
    // suspended.
    return AwaitError([](Request run) -> QCoro::Task<void> { co_await run(); }(std::move(request)));
  }

  ScriptedHttpServer server;
};

TEST_F(HttpClientTest, SendsJsonBodiesAndTheBearerTokenOnlyWhenGiven) {
  server.script("POST", "/api/v1/auth/login", Answer{.status = 200, .body = R"({"ok":true})"});
  server.script("GET", "/api/v1/me", Answer{.status = 401, .body = "{}"});
  server.script("POST", "/api/v1/auth/logout", Answer{.status = 204});
  HttpClient client(server.baseUrl());

  // The ordered type keeps insertion order, so email precedes device_name in the exact body
  // compared below; plain json would sort the keys.
  nlohmann::ordered_json body;
  body["email"] = "u@example.com";
  body["device_name"] = "windows 设备";
  const HttpResponse login = AwaitValue(client.post("/api/v1/auth/login", body));
  const HttpResponse me = AwaitValue(client.get("/api/v1/me", QStringLiteral("access-1")));
  const HttpResponse logout =
      AwaitValue(client.post("/api/v1/auth/logout", QStringLiteral("access-1")));

  EXPECT_EQ(login.statusCode, 200);
  EXPECT_EQ(login.body.toStdString(), R"({"ok":true})");
  EXPECT_EQ(me.statusCode, 401);
  EXPECT_EQ(logout.statusCode, 204);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, R"({"email":"u@example.com","device_name":"windows 设备"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-1");
  EXPECT_FALSE(requests[1].hasHeader("Content-Type"));
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer access-1");
  EXPECT_FALSE(requests[2].hasHeader("Content-Type"));
  EXPECT_TRUE(requests[2].body.empty());
}

TEST_F(HttpClientTest, DecodesTheBodyByItsCharsetWithUtf8ByDefault) {
  // The single byte e9 is é in ISO-8859-1 but is not valid UTF-8 by itself, so the right text
  // appears only if the declared charset is used.
  server.script("GET", "/latin1",
                Answer{.body = "caf\xe9", .contentType = "text/plain; charset=ISO-8859-1"});
  server.script("GET", "/json", Answer{.body = "\"\xe4\xba\x91\xe5\xb8\x86\""});
  HttpClient client(server.baseUrl());

  EXPECT_EQ(AwaitValue(client.get("/latin1")).body, QStringLiteral("café"));
  EXPECT_EQ(AwaitValue(client.get("/json")).body, QStringLiteral("\"云帆\""));
}

TEST_F(HttpClientTest, RedirectsAreAnswersNotFollowed) {
  server.script("GET", "/api/v1/me", Answer{.status = 302, .body = ""});
  HttpClient client(server.baseUrl());
  EXPECT_EQ(AwaitValue(client.get("/api/v1/me")).statusCode, 302);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, AStalledAnswerEndsAsATimeout) {
  // The delay is ten times the client's limit of 500 ms, so the answer cannot arrive first.
  server.script("GET", "/api/v1/me", Answer{.status = 200, .body = "{}", .delay = 5s});
  HttpClient client(server.baseUrl(), 500ms);
  const auto error = Raised([&] { return client.get("/api/v1/me"); });
  EXPECT_THROW(std::rethrow_exception(error), HttpTimeoutError);
}

TEST_F(HttpClientTest, TransportFailuresAreNotTimeouts) {
  // A port that was just free: nothing listens there.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
  probe.close();

  HttpClient refused(refusedUrl);
  EXPECT_THROW(std::rethrow_exception(Raised([&] { return refused.get("/api/v1/me"); })),
               HttpTransportError);

  // Tokens never leave the machine over plain HTTP.
  HttpClient insecure(QStringLiteral("http://account.example.com"));
  EXPECT_THROW(std::rethrow_exception(
                   Raised([&] { return insecure.get("/api/v1/me", QStringLiteral("access-1")); })),
               HttpTransportError);

  HttpClient closed(server.baseUrl());
  // Closing is lasting: a request begun afterwards fails as well, not only those already under
  // way.
  closed.close();
  EXPECT_THROW(std::rethrow_exception(Raised([&] { return closed.get("/api/v1/me"); })),
               HttpTransportError);
  // Of the three clients only the closed one knew this server's address, so an empty record shows
  // that it sent nothing.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, ClosingAbortsARequestInFlight) {
  server.script("GET", "/api/v1/me", Answer{.status = 200, .body = "{}", .delay = 5s});
  HttpClient client(server.baseUrl());
  auto pending = [](HttpClient& http) -> QCoro::Task<void> {
    co_await http.get("/api/v1/me");
  }(client);
  // Fires once the event loop runs, when the answer still has nearly all of its 5 s delay to go,
  // so close() meets a request that is waiting.
  QTimer::singleShot(50ms, [&] { client.close(); });
  EXPECT_THROW(std::rethrow_exception(AwaitError(std::move(pending))), HttpTransportError);
}

TEST_F(HttpClientTest, ABodyTricklingPastTheLimitEndsAsATimeout) {
  // The headers come at once and then a byte every 100 ms: the connection is never idle for
  // long, yet the complete answer cannot arrive within the limit.
  server.script("GET", "/api/v1/me",
                Answer{.body = std::string(40, ' '), .chunkBytes = 1, .chunkPause = 100ms});
  // Forty single bytes 100 ms apart take about 4 s, five times this limit. A limit on idle time
  // alone would not trigger, as each pause is far below 800 ms.
  HttpClient client(server.baseUrl(), 800ms);
  EXPECT_THROW(std::rethrow_exception(Raised([&] { return client.get("/api/v1/me"); })),
               HttpTimeoutError);
}

TEST_F(HttpClientTest, BodiesBeyondTheDefaultCapAreFormatErrorsUnlessARequestAllowsMore) {
  // One byte over the cap, the smallest body that must be refused.
  const std::string oversized(HttpClient::kDefaultMaxBodyBytes + 1, ' ');
  server.script("GET", "/declared", Answer{.body = oversized});
  // The same body in pieces of 64 KiB, so the cap is tried on a body sent whole and on one that
  // arrives in parts.
  server.script("GET", "/streamed", Answer{.body = oversized, .chunkBytes = 64 * 1024});
  HttpClient client(server.baseUrl());

  for (const char* path : {"/declared", "/streamed"}) {
    SCOPED_TRACE(path);
    const std::exception_ptr error = Raised([&] { return client.get(path); });
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), FormatException);
  }
  // The higher cap belongs to this request alone and not to the client, which has just refused the
  // same path under the default.
  const HttpResponse allowed = AwaitValue(client.fetch(
      "/streamed", HttpRequestOptions{.maxBodyBytes = 2 * HttpClient::kDefaultMaxBodyBytes}));
  EXPECT_EQ(allowed.bodyBytes.size(), qsizetype(oversized.size()));
}

// Whoever awaits a request may drop the client the moment the request fails, while the reply
// that failed may still be inside its own abort().
TEST_F(HttpClientTest, TheOwnerMayDropTheClientWhileHandlingAnAbortedRequest) {
  server.script("GET", "/stalled", Answer{.body = "{}", .delay = 5s});
  server.script("GET", "/large", Answer{.body = std::string(256 * 1024, ' ')});
  struct Case {
    const char* name;
    const char* path;
    std::optional<qint64> maxBodyBytes;
    bool closeWhileWaiting;
  };
  // Each row fails in its own way: the 300 ms limit passes long before the 5 s delay, 256 KiB
  // exceeds a cap of 1024 bytes, or the timer closes the client at 50 ms, ahead of the limit.
  for (const Case& each : {Case{"time-out", "/stalled", std::nullopt, false},
                           Case{"body-size refusal", "/large", 1024, false},
                           Case{"close()", "/stalled", std::nullopt, true}}) {
    SCOPED_TRACE(each.name);
    auto client = std::make_unique<HttpClient>(server.baseUrl(), 300ms);
    // The owner comes by reference, so the handler resets the very pointer the test holds; path
    // and options come by value and live in the coroutine frame.
    auto request =
        [](std::unique_ptr<HttpClient>& owned, QString path,
           HttpRequestOptions options) -> QCoro::Task<void> {
      try {
        co_await owned->fetch(std::move(path), std::move(options));
      } catch (...) {
        // Destroys the client while the failure of its own request is still being handled. The
        // rethrow then lets AwaitError see that failure.
        owned.reset();
        throw;
      }
    }(client, QString::fromLatin1(each.path),
                                       HttpRequestOptions{.maxBodyBytes = each.maxBodyBytes});
    if (each.closeWhileWaiting) {
      // Captures the owning pointer and not the client, because the request may have failed and
      // reset it before the timer fires.
      QTimer::singleShot(50ms, [&client] {
        if (client) client->close();
      });
    }
    EXPECT_NE(AwaitError(std::move(request)), nullptr);
    // Null proves that the handler ran and dropped the client, which is the situation under test.
    EXPECT_EQ(client, nullptr);
  }
}

TEST_F(HttpClientTest, DestroyingTheClientEndsItsWaitingRequestsWithATransportError) {
  server.script("GET", "/api/v1/me", Answer{.body = "{}", .delay = 5s});
  auto client = std::make_unique<HttpClient>(server.baseUrl());
  auto pending = [](HttpClient& http) -> QCoro::Task<void> {
    co_await http.get("/api/v1/me");
  }(*client);
  QTimer::singleShot(50ms, [&client] { client.reset(); });
  const std::exception_ptr error = AwaitError(std::move(pending), 3s);
  try {
    std::rethrow_exception(error);
  } catch (const HttpTransportError& transport) {
    // Closing and refused connections raise the same type, so only the text shows that destruction
    // ended the request.
    EXPECT_STREQ(transport.what(), "ClientException: the HTTP client was destroyed");
  } catch (...) {
    ADD_FAILURE() << "expected a transport error";
  }
}

}  // namespace
}  // namespace yunfan::testing
