/*
 * Exercises the request and reply exchange only through the interface both systems share, so a
 * test here must hold for a pipe and for a socket. SetUp creates the server on a fresh endpoint
 * and prepares a connect request. Serve accepts one client on a second thread, while Transact
 * plays the client and joins that thread before it returns. There is one thread member, so each
 * Serve must be joined before the next, and values a server lambda captures by reference may be
 * read only after the join.
 */
#include "engine/tun_pipe/tun_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "engine/tun_pipe/tun_transact.h"
#include "tun_test_endpoint.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;

// The transport's contract on both systems, with a real pipe or socket served from this process.
class TunTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = TunServer::Create(endpoint_.name());
    ASSERT_TRUE(server);
    server_.emplace(std::move(*server));
    InitTunRequest(request_);
    request_.command = kTunCommandConnect;
    std::strcpy(request_.address, "example.org");
  }
  // A fatal assertion can leave a test before its own join, and destroying a joinable std::thread
  // ends the program. The wait is bounded, as Accept gives up after 5 seconds.
  void TearDown() override { Join(); }

  // Serves one client on a thread with `behaviour`.
  void Serve(std::function<void(TunConnection&)> behaviour) {
    server_thread_ = std::thread([this, behaviour = std::move(behaviour)] {
      if (auto connection = server_->Accept(milliseconds(5000))) behaviour(*connection);
    });
  }
  void Join() {
    if (server_thread_.joinable()) server_thread_.join();
  }

  TunReply Transact(milliseconds timeout = milliseconds(2000),
                    TunServerTrust trust = TunServerTrust::kThisProcess) {
    // The client has to run before the join: the other way round, the thread would wait its 5
    // seconds in Accept and serve nobody.
    const TunReply reply = TunTransact(endpoint_.name(), request_, timeout, trust);
    Join();
    return reply;
  }

  // Leaves `error` as InitTunReply set it, which a client sees as kTunErrorNone. `message` is
  // copied without a length check, so it must fit the field with its terminator.
  static TunReply Answer(std::uint32_t state, std::uint32_t port, const char* message = "") {
    TunReply reply;
    InitTunReply(reply);
    reply.state = state;
    reply.port = port;
    std::strcpy(reply.message, message);
    return reply;
  }

  testing::TestTunEndpoint endpoint_;
  std::optional<TunServer> server_;
  std::thread server_thread_;
  TunRequest request_{};
};

TEST_F(TunTransport, CarriesOneRequestAndReplyAndTellsWhoTheClientIs) {
  TunRequest received{};
  TunClientIdentity identity;
  Serve([&](TunConnection& connection) {
    // Moved out because the connection is gone by the time the test looks at the identity.
    identity = std::move(connection.ClientIdentity());
    ASSERT_TRUE(connection.ReadRequest(received, kTunServerIoTimeout));
    // The connection ends right after the write: the client must still get the whole reply.
    ASSERT_TRUE(
        connection.WriteReply(Answer(kTunStateConnected, 24680, "hello"), kTunServerIoTimeout));
  });

  const TunReply reply = Transact();
  EXPECT_EQ(reply.error, kTunErrorNone);
  EXPECT_EQ(reply.state, kTunStateConnected);
  EXPECT_EQ(reply.port, 24680u);
  EXPECT_STREQ(reply.message, "hello");
  // Compares the whole struct byte for byte, so the unused rest of the text fields has to arrive
  // unchanged too.
  EXPECT_EQ(std::memcmp(&received, &request_, sizeof(received)), 0);

  EXPECT_NE(identity.process_id, 0u);
  EXPECT_EQ(identity.process.process_id(), identity.process_id);
  // A wait of zero only asks, and false means the process is still running.
  EXPECT_FALSE(identity.process.WaitForExit(milliseconds(0))) << "the client is this process";
  EXPECT_TRUE(std::filesystem::equivalent(identity.executable, testing::ThisExecutable()));
}

TEST_F(TunTransport, TurnsTransportFailuresIntoErrorReplies) {
  // One row pairs a server's behaviour with the client's settings and the error expected. Whatever
  // the error, the reply must come out blank: error state, port 0 and no message, so nothing of a
  // rejected reply reaches the caller.
  struct Case {
    const char* name;
    std::function<void(TunConnection&)> server;
    milliseconds client_timeout;
    TunServerTrust trust;
    std::uint32_t error;
  };
  // In the first row the server stays connected for 400 ms against the client's 100 ms, so the
  // clock decides. In the second it hangs up long before the 2000 ms, and the client reports the
  // same code. kNoOne in the last row makes the refusal independent of the account that runs the
  // test.
  const Case cases[] = {
      {"server answers nothing in time",
       [](TunConnection&) { std::this_thread::sleep_for(milliseconds(400)); }, milliseconds(100),
       TunServerTrust::kThisProcess, kTunErrorTimeout},
      {"server hangs up without a reply",
       [](TunConnection& connection) {
         TunRequest ignored;
         connection.ReadRequest(ignored, kTunServerIoTimeout);
       },
       milliseconds(2000), TunServerTrust::kThisProcess, kTunErrorTimeout},
      {"reply claims connected without a port",
       [](TunConnection& connection) {
         TunRequest ignored;
         connection.ReadRequest(ignored, kTunServerIoTimeout);
         connection.WriteReply(Answer(kTunStateConnected, 0), kTunServerIoTimeout);
       },
       milliseconds(2000), TunServerTrust::kThisProcess, kTunErrorInvalidData},
      {"reply with an unknown state",
       [](TunConnection& connection) {
         TunRequest ignored;
         connection.ReadRequest(ignored, kTunServerIoTimeout);
         // The port is a usable one, so the state 7 alone must get this reply rejected.
         connection.WriteReply(Answer(7, 17997), kTunServerIoTimeout);
       },
       milliseconds(2000), TunServerTrust::kThisProcess, kTunErrorInvalidData},
      {"server is not the trusted one", [](TunConnection&) {}, milliseconds(2000),
       TunServerTrust::kNoOne, kTunErrorAccessDenied},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Serve(test.server);
    const TunReply reply = Transact(test.client_timeout, test.trust);
    EXPECT_EQ(reply.error, test.error);
    EXPECT_EQ(reply.state, kTunStateError);
    EXPECT_EQ(reply.port, 0u);
    EXPECT_EQ(reply.message[0], '\0');
  }
}

TEST_F(TunTransport, ServerGivesUpOnARequestThatDoesNotCome) {
  // Starts as true, so the test also fails if the server lambda never runs.
  bool read = true;
  Serve([&](TunConnection& connection) {
    TunRequest request;
    read = connection.ReadRequest(request, milliseconds(200));
  });
  // `opened` stays alive without sending, so the read ends by its 200 ms limit and not because the
  // client hung up.
  auto opened = TunServiceConnection::Open(endpoint_.name(), TunServerTrust::kThisProcess);
  ASSERT_TRUE(opened.connection) << opened.error;
  Join();
  EXPECT_FALSE(read);
}

TEST_F(TunTransport, AcceptReturnsEmptyWhenNoClientComesAndServesTheNextOne) {
  const auto start = std::chrono::steady_clock::now();
  // Called on the test's own thread, which is possible because no Serve is running. An Accept that
  // ran out of time must leave the server usable, as the rounds below need the same one.
  EXPECT_FALSE(server_->Accept(milliseconds(100)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Serve([](TunConnection& connection) {
      TunRequest ignored;
      connection.ReadRequest(ignored, kTunServerIoTimeout);
      connection.WriteReply(Answer(kTunStateIdle, 17997), kTunServerIoTimeout);
    });
    EXPECT_EQ(Transact().error, kTunErrorNone);
  }
}

TEST_F(TunTransport, KeepsTheEndpointForOneServerOnly) {
  // The fixture's server still holds the endpoint, so a second one must be refused instead of
  // taking it over.
  EXPECT_FALSE(TunServer::Create(endpoint_.name()));
  server_.reset();
  EXPECT_TRUE(TunServer::Create(endpoint_.name())) << "free again once the server has gone";
}

}  // namespace
}  // namespace yunfan
