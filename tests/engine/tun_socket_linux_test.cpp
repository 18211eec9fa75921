/*
 * Runs the Linux socket server and client against each other inside one process, over a socket in
 * a temporary folder. The fixture creates the server in SetUp; a test hands Serve the server's
 * side of the conversation, then plays the client on its own thread through Exchange or
 * TunTransact. Results captured by reference in a server lambda are read only after the server
 * thread has been joined. Every further Serve needs that join as well, since assigning to a
 * std::thread that is still joinable ends the program.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <numeric>
#include <thread>

#include "engine/tun_pipe/socket_io_linux.h"
#include "engine/tun_pipe/tun_socket_linux.h"
#include "engine/tun_pipe/tun_transact.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using testing::TemporaryDirectory;

using Request = std::array<std::uint8_t, kTunRequestSize>;
using Reply = std::array<std::uint8_t, kTunReplySize>;

class TunSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = TunServerSocket::Create(socket_path_);
    ASSERT_TRUE(server);
    server_.emplace(std::move(*server));
    // Byte i holds i + 1 modulo 256, so byte 0 is 1 and byte 255 is 0; a lost or shifted byte then
    // shows in a comparison.
    std::iota(request_.begin(), request_.end(), std::uint8_t{1});
  }

  // Serves one client on a thread with `behaviour`, which gets the accepted client.
  void Serve(std::function<void(TunClient&)> behaviour) {
    // The thread keeps its own copy of `behaviour`, because Serve returns before it is called. If
    // no client comes within 5 seconds, Accept returns empty and the thread ends without calling
    // it, so a join cannot wait forever.
    server_thread_ = std::thread([this, behaviour] {
      if (auto client = server_->Accept(milliseconds(5000))) behaviour(*client);
    });
  }

  std::uint32_t Exchange(milliseconds timeout = milliseconds(2000), uid_t server_uid = 0) {
    const auto error = ExchangeWithTunSocket(socket_path_, server_uid, request_, reply_, timeout);
    // Joins after a failed exchange too, so the caller can read what the server lambda stored and
    // call Serve again.
    if (server_thread_.joinable()) server_thread_.join();
    return error;
  }

  TemporaryDirectory directory_;
  // Uses `directory_`, so it must stay declared after it. Nothing here makes the `run` folder;
  // Create has to.
  std::filesystem::path socket_path_ = directory_.path() / "run" / "tun.sock";
  std::optional<TunServerSocket> server_;
  std::thread server_thread_;
  Request request_{};
  Reply reply_{};
};

TEST_F(TunSocket, ExchangesOneRequestAndReplyAndKnowsTheClient) {
  Request received{};
  pid_t client_pid = 0;
  std::filesystem::path client_executable;
  Serve([&](TunClient& client) {
    client_pid = client.pid;
    client_executable = client.executable;
    // A fatal assertion in this lambda leaves only the lambda, not the test; the client then sees
    // the connection end without a reply.
    ASSERT_TRUE(SocketIo(client.socket.get(), received, IoDirection::kRead, milliseconds(2000)));
    Reply answer{};
    answer.fill(0x5A);
    ASSERT_TRUE(SocketIo(client.socket.get(), answer, IoDirection::kWrite, milliseconds(2000)));
  });

  EXPECT_EQ(Exchange(), 0u);
  EXPECT_EQ(received, request_);
  Reply expected{};
  expected.fill(0x5A);
  EXPECT_EQ(reply_, expected);
  EXPECT_EQ(client_pid, ::getpid());
  EXPECT_EQ(client_executable, std::filesystem::read_symlink("/proc/self/exe"));
}

TEST_F(TunSocket, MapsTransportFailuresToProtocolErrors) {
  Serve([](TunClient& client) {
    // Keeps the connection open for 400 ms against the client's 100 ms, so the client fails by its
    // clock and not by a hang-up.
    std::this_thread::sleep_for(milliseconds(400));  // reads nothing, answers nothing
    (void)client;
  });
  EXPECT_EQ(Exchange(milliseconds(100)), kTunErrorTimeout) << "silent server";

  Serve([](TunClient& client) {
    Request received{};
    SocketIo(client.socket.get(), received, IoDirection::kRead, milliseconds(2000));
    // 100 bytes are fewer than kTunReplySize, and the connection ends after them. The client
    // reports that early end under the same code as a timeout.
    std::array<std::uint8_t, 100> short_reply{};
    SocketIo(client.socket.get(), short_reply, IoDirection::kWrite, milliseconds(2000));
  });
  EXPECT_EQ(Exchange(), kTunErrorTimeout) << "reply cut short";

  Serve([](TunClient&) {});
  EXPECT_EQ(Exchange(milliseconds(2000), /*server_uid=*/4242), kTunErrorAccessDenied);

  server_.reset();
  EXPECT_EQ(Exchange(), kTunErrorServiceNotActive) << "no socket";
  // A plain file now holds the name, so the path exists but connecting to it is refused, which
  // must read the same as no path at all.
  std::ofstream(socket_path_) << "stale";
  EXPECT_EQ(Exchange(), kTunErrorServiceNotActive) << "nobody listening";
}

TEST_F(TunSocket, TransactAcceptsOnlyValidReplies) {
  if (::geteuid() != 0) GTEST_SKIP() << "the client accepts only a server running as root";
  auto serve_reply = [this](TunReply answer) {
    // `mutable` because the write below takes a non-const pointer into the captured copy of
    // `answer`.
    Serve([answer](TunClient& client) mutable {
      Request received{};
      SocketIo(client.socket.get(), received, IoDirection::kRead, milliseconds(2000));
      SocketIo(client.socket.get(),
               std::span(reinterpret_cast<std::uint8_t*>(&answer), kTunReplySize),
               IoDirection::kWrite, milliseconds(2000));
    });
  };
  TunRequest request;
  InitTunRequest(request);

  TunReply connected;
  InitTunReply(connected);
  connected.state = kTunStateConnected;
  connected.port = 17997;
  serve_reply(connected);
  TunReply reply = TunTransact(socket_path_, request, milliseconds(2000));
  // TunTransact does not go through Exchange, so the test joins the server thread itself before
  // each new Serve.
  server_thread_.join();
  EXPECT_EQ(reply.error, kTunErrorNone);
  EXPECT_EQ(reply.state, kTunStateConnected);
  EXPECT_EQ(reply.port, 17997u);

  connected.port = 0;  // connected without a port
  serve_reply(connected);
  reply = TunTransact(socket_path_, request, milliseconds(2000));
  server_thread_.join();
  EXPECT_EQ(reply.error, kTunErrorInvalidData);
  EXPECT_EQ(reply.state, kTunStateError);
  EXPECT_EQ(reply.port, 0u);

  server_.reset();
  reply = TunTransact(socket_path_, request, milliseconds(200));
  EXPECT_EQ(reply.error, kTunErrorServiceNotActive);
  EXPECT_EQ(reply.state, kTunStateError);
  EXPECT_EQ(reply.message[0], '\0');
}

TEST(TunSocketIo, TimesOutOnARequestOfTheWrongSize) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd client(ends[0]);
  UniqueFd server(ends[1]);
  // Both ends stay open, so after these 500 bytes the reader waits for the rest until its 100 ms
  // are over.
  std::array<std::uint8_t, 500> partial{};
  ASSERT_TRUE(SocketIo(client.get(), partial, IoDirection::kWrite, milliseconds(1000)));
  Request request{};
  EXPECT_FALSE(SocketIo(server.get(), request, IoDirection::kRead, milliseconds(100)));
}

TEST(TunServerSocket, RefusesAFolderThatIsNotRootsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TemporaryDirectory directory;
  std::filesystem::create_directory_symlink(directory.path(), directory.path() / "link");
  EXPECT_FALSE(TunServerSocket::Create(directory.path() / "link" / "tun.sock"));

  std::filesystem::create_directory(directory.path() / "user");
  // The owner of a folder can delete or replace what lies in it, even a socket that root made, so
  // root must own the folder.
  ASSERT_EQ(::chown((directory.path() / "user").c_str(), 1000, 1000), 0);
  EXPECT_FALSE(TunServerSocket::Create(directory.path() / "user" / "tun.sock"));
}

}  // namespace
}  // namespace yunfan
