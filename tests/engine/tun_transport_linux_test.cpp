/*
 * Checks what is particular to the Linux transport: the error numbers of a failed connection, the
 * queue of waiting clients, the time a silent client can take up, and the accounts and folders
 * that are accepted. Tests that need a server create it on a path in a temporary folder and
 * connect to it from the same thread. That works because the kernel completes a connection to a
 * listening Unix socket before the server accepts it.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <vector>

#include "engine/platform/unique_fd.h"
#include "engine/tun_pipe/socket_io_linux.h"
#include "engine/tun_pipe/tun_transact.h"
#include "engine/tun_pipe/tun_transport.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using testing::TemporaryDirectory;

// Windows leaves this bit of its error numbers to applications; errno values travel with it.
constexpr std::uint32_t kErrnoBit = 0x20000000;

// Gives 0 when the connection opens, else the error. The connection is dropped on return, so this
// only probes the endpoint.
std::uint32_t OpenError(const std::filesystem::path& endpoint,
                        TunServerTrust trust = TunServerTrust::kThisProcess) {
  auto opened = TunServiceConnection::Open(endpoint, trust);
  return opened.connection ? 0 : opened.error;
}

TEST(TunSocket, ReportsNoServiceWithoutAListeningSocket) {
  TemporaryDirectory directory;
  const auto endpoint = directory.path() / "tun.sock";
  EXPECT_EQ(OpenError(endpoint), kTunErrorServiceNotActive) << "no socket";
  EXPECT_FALSE(TunServicePresent(endpoint)) << "no socket";
  std::ofstream(endpoint) << "stale";
  EXPECT_EQ(OpenError(endpoint), kTunErrorServiceNotActive) << "nobody listening";
  EXPECT_FALSE(TunServicePresent(endpoint)) << "a file, not a socket";
  EXPECT_EQ(TunTransact(endpoint, TunRequest{}, milliseconds(200)).error,
            kTunErrorServiceNotActive);

  std::filesystem::remove(endpoint);
  const auto server = TunServer::Create(endpoint);
  ASSERT_TRUE(server);
  EXPECT_TRUE(TunServicePresent(endpoint)) << "served";
}

// Clients queue behind the served one, so a process holding a few connections open cannot make
// the next client "busy"; only past a full queue does a client give up after its short wait.
TEST(TunSocket, QueuesClientsBehindTheServedOneAndTurnsAwayPastAFullQueue) {
  TemporaryDirectory directory;
  const auto endpoint = (directory.path() / "tun.sock").string();
  auto server = TunServer::Create(endpoint);
  ASSERT_TRUE(server);
  auto first = TunServiceConnection::Open(endpoint, TunServerTrust::kThisProcess);
  ASSERT_TRUE(first.connection);
  // Holding `served` keeps the server on the first client. Nobody accepts the later ones, so they
  // stay in the listen queue.
  auto served = server->Accept(milliseconds(1000));
  ASSERT_TRUE(served);
  std::vector<TunServiceConnection> queued;
  std::uint32_t error = 0;
  // The vector keeps each connection open and its place in the queue taken. 100 only ends the loop
  // if the queue never fills; the checks below leave the exact queue length free between 8 and 99.
  while (queued.size() < 100) {
    auto opened = TunServiceConnection::Open(endpoint, TunServerTrust::kThisProcess);
    if (!opened.connection) {
      error = opened.error;
      break;
    }
    queued.push_back(std::move(*opened.connection));
  }
  EXPECT_GE(queued.size(), 8u);
  EXPECT_LT(queued.size(), 100u);
  EXPECT_EQ(error, kTunErrorPipeBusy);
}

// The server answers within its short bound and lets go of a client that neither sends nor
// hangs up, instead of holding the next client back for seconds.
TEST(TunSocket, DropsASilentClientWithinTheServersBound) {
  TemporaryDirectory directory;
  const auto endpoint = (directory.path() / "tun.sock").string();
  auto server = TunServer::Create(endpoint);
  ASSERT_TRUE(server);
  auto silent = TunServiceConnection::Open(endpoint, TunServerTrust::kThisProcess);
  ASSERT_TRUE(silent.connection);
  // `silent` stays open through the whole block, so the read and the hang-up wait both run to
  // their limit, and the clock covers them together.
  const auto started = std::chrono::steady_clock::now();
  {
    auto connection = server->Accept(milliseconds(1000));
    ASSERT_TRUE(connection);
    TunRequest request{};
    EXPECT_FALSE(connection->ReadRequest(request, kTunServerIoTimeout));
    TunReply reply{};
    InitTunReply(reply);
    // Succeeds although the client reads nothing, because the socket's buffer takes the reply.
    EXPECT_TRUE(connection->WriteReply(reply, kTunServerIoTimeout));
  }  // ends the connection, which waits for the client to hang up
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1500))
      << "read, write and the hang-up wait each within the bound";
}

TEST(TunSocket, SystemErrorsNeverReadAsProtocolCodes) {
  TemporaryDirectory directory;
  const auto file = directory.path() / "file";
  std::ofstream(file) << "x";
  // A plain file stands where a folder is needed, so connecting fails with ENOTDIR, 20, which is
  // reported as 0x20000014.
  EXPECT_EQ(OpenError(file / "tun.sock"), kErrnoBit | ENOTDIR);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to try the socket as another account";
  // EACCES is 13, which the protocol uses for invalid data.
  const auto closed = directory.path() / "closed";
  std::filesystem::create_directory(closed);
  ::chmod(closed.c_str(), 0700);
  auto server = TunServer::Create((closed / "tun.sock").string());
  ASSERT_TRUE(server);
  // Changing the account cannot be undone by the process that does it, so a child does it. The
  // child leaves through _exit, which skips the destructors that would remove the folder the
  // parent still uses. Its exit code is 1 if the account did not change, 2 for an unexpected error
  // and 0 for EACCES, reported as 0x2000000D.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(1);
    ::_exit(OpenError(closed / "tun.sock") == (kErrnoBit | EACCES) ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first; a child
  // killed by a signal fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TunSocket, TrustsOnlyRootAsTheInstalledService) {
  TemporaryDirectory directory;
  const auto endpoint = (directory.path() / "tun.sock").string();
  auto server = TunServer::Create(endpoint);
  ASSERT_TRUE(server);
  // The server runs under the account of the test program, so the expected result depends on it: 0
  // as root, access denied as anyone else.
  EXPECT_EQ(OpenError(endpoint, TunServerTrust::kInstalledService),
            ::geteuid() == 0 ? 0u : std::uint32_t{kTunErrorAccessDenied});
}

TEST(TunServerSocket, RefusesAFolderThatIsNotRootsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TemporaryDirectory directory;
  // The link leads to the temporary folder itself, where Create succeeds in the tests above, so
  // only the link can be the reason for the refusal.
  std::filesystem::create_directory_symlink(directory.path(), directory.path() / "link");
  EXPECT_FALSE(TunServer::Create((directory.path() / "link" / "tun.sock").string()));

  std::filesystem::create_directory(directory.path() / "user");
  // Root could still make a socket in a folder of account 1000, so the refusal has to come from a
  // check of the owner, not from a failed bind.
  ASSERT_EQ(::chown((directory.path() / "user").c_str(), 1000, 1000), 0);
  EXPECT_FALSE(TunServer::Create((directory.path() / "user" / "tun.sock").string()));
}

TEST(TunSocketIo, TimesOutOnARequestOfTheWrongSize) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd client(ends[0]);
  UniqueFd server(ends[1]);
  std::array<std::uint8_t, 500> partial{};
  ASSERT_TRUE(SocketIo(client.get(), partial, IoDirection::kWrite, milliseconds(1000)));
  std::array<std::uint8_t, kTunRequestSize> request{};
  // The 500 bytes have arrived, but a read counts as done only with the full kTunRequestSize.
  // `client` is still open, so the time limit ends it.
  EXPECT_FALSE(SocketIo(server.get(), request, IoDirection::kRead, milliseconds(100)));
}

}  // namespace
}  // namespace yunfan
