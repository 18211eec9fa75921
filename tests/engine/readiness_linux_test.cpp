/*
 * Runs the Linux readiness checks against real system objects: listening sockets, an HTTPS host
 * behind a forwarding proxy, and a TUN interface. The fixture starts the host first and then a
 * proxy that redirects to the host's port, so a probe for the test name ends on this machine. The
 * TUN checks change links and routes, so one test starts this same program again in a new network
 * namespace, selects the helper test by filter and judges it by its exit status.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/platform/unique_fd.h"
#include "engine/readiness/readiness_checks.h"
#include "fixtures/forwarding_proxy.h"
#include "fixtures/probe_host_linux.h"

namespace yunfan {
namespace {

using testing::ForwardingProxy;
using testing::ProbeHost;

// A TCP socket on `address` port 0, listening; its port through `port`.
UniqueFd Listen(in_addr_t address, std::uint16_t* port) {
  UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  // The caller passes the address in host byte order, as the INADDR constants are, so it is
  // converted here.
  bound.sin_addr.s_addr = htonl(address);
  socklen_t length = sizeof(bound);
  ::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&bound), sizeof(bound));
  ::listen(socket_fd.get(), 1);
  ::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
  *port = ntohs(bound.sin_port);
  // The port stays open only as long as the caller keeps the returned descriptor.
  return socket_fd;
}

TEST(ListenerTable, CountsOnlyTheKernelsOwnLoopbackListener) {
  std::uint16_t loopback_port = 0;
  const auto loopback = Listen(INADDR_LOOPBACK, &loopback_port);
  std::uint16_t any_port = 0;
  const auto any = Listen(INADDR_ANY, &any_port);
  const auto self = static_cast<std::uint32_t>(::getpid());

  EXPECT_TRUE(ListenerOpen(self, loopback_port));
  // The parent is a live process that does not own the socket, so a check of the port alone would
  // wrongly pass here.
  EXPECT_FALSE(ListenerOpen(static_cast<std::uint32_t>(::getppid()), loopback_port));
  EXPECT_FALSE(ListenerOpen(0, loopback_port));
  EXPECT_FALSE(ListenerOpen(self, any_port)) << "0.0.0.0 is not the loopback listener";
}

// The probe through a proxy that stands in for the kernel's listener, to a loopback HTTPS
// server for "probe.test" that only a test CA vouches for.
class ExitProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test reaches proxy_ while
    // it is still null.
    ASSERT_TRUE(host_.running()) << "openssl could not make the test certificates";
    proxy_ = std::make_unique<ForwardingProxy>(
        ForwardingProxy::Options{.redirect_port = static_cast<std::uint16_t>(host_.port())});
    settings_ = {ProbeHost::kHost, ProbeHost::ca_file().string()};
  }

  bool Probe(std::uint32_t* status, bool kernel_alive = true) {
    return ProbeExit(
        settings_, proxy_->port(), [kernel_alive] { return kernel_alive; }, status);
  }

  ProbeHost host_;
  std::unique_ptr<ForwardingProxy> proxy_;
  ProbeSettings settings_;
};

TEST_F(ExitProbe, SucceedsOnlyForA204ThroughTheProxy) {
  std::uint32_t status = 99;
  EXPECT_TRUE(Probe(&status));
  EXPECT_EQ(status, kProbeStatusOk);
  // The proxy sees the CONNECT line alone, as the rest travels encrypted; the user agent and
  // credentials can be checked only at the host, where TLS ends.
  EXPECT_EQ(proxy_->requests(), std::vector<std::string>{"CONNECT probe.test:443 HTTP/1.1"});
  EXPECT_EQ(host_.last_user_agent(), "YunfanExitProbe");
  EXPECT_FALSE(host_.saw_credentials());
}

TEST_F(ExitProbe, ReportsOtherAnswersAndADeadKernel) {
  struct Case {
    const char* name;
    int server_status;
    bool kernel_alive;
    std::uint32_t expected;
  };
  // The last case answers 204, which succeeds with a live kernel, so its failure can come only
  // from the kernel check.
  const Case cases[] = {
      {"plain 200", 200, true, kProbeStatusUnexpectedResponse},
      {"redirect is not followed", 302, true, kProbeStatusUnexpectedResponse},
      {"kernel died during the request", 204, false, kProbeStatusKernelExited},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    host_.set_status(test.server_status);
    std::uint32_t status = 99;
    EXPECT_FALSE(Probe(&status, test.kernel_alive));
    EXPECT_EQ(status, test.expected);
  }
  EXPECT_EQ(proxy_->requests().size(), 3u) << "a followed redirect would show a fourth CONNECT";
}

TEST_F(ExitProbe, ReportsTransportFailures) {
  std::uint32_t status = 0;
  // The order matters: a success with the test CA comes first, so that the refusal without it
  // shows nothing was kept, and the third probe shows that the host itself still works.
  ASSERT_TRUE(Probe(&status)) << "trusts the test CA while it is named";
  const std::string ca_file = settings_.extra_ca_file;
  settings_.extra_ca_file.clear();
  EXPECT_FALSE(Probe(&status));
  EXPECT_EQ(status, 12175u) << "a kept CA store must not carry the test CA over";
  settings_.extra_ca_file = ca_file;
  EXPECT_TRUE(Probe(&status));

  std::uint16_t closed_port = 0;
  // The returned descriptor is a temporary that dies with this statement, which leaves a port
  // number that was free a moment ago and has no listener.
  Listen(INADDR_LOOPBACK, &closed_port);  // closed again at once
  EXPECT_FALSE(ProbeExit(
      settings_, closed_port, [] { return true; }, &status));
  EXPECT_EQ(status, 12029u);
}

// Runs inside a fresh network namespace when started by the next test; skipped otherwise.
TEST(TunRouteHelper, FollowsTheAdapterAndItsRoute) {
  // In an ordinary run GTEST_SKIP returns here, before the ip commands below could change the
  // host's own network.
  if (std::getenv("YUNFAN_IN_NETNS") == nullptr) GTEST_SKIP() << "runs only in its namespace";
  EXPECT_FALSE(TunRouteReady()) << "no adapter yet";

  // The interface is not made persistent, so it exists only while this descriptor is open; closing
  // it early would remove the adapter under the later checks.
  UniqueFd tun(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(tun) << std::strerror(errno);
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // Copies at most IFNAMSIZ - 1 characters into a zeroed field, so the name keeps its final NUL.
  std::strncpy(request.ifr_name, "Yunfan", IFNAMSIZ - 1);
  ASSERT_EQ(::ioctl(tun.get(), TUNSETIFF, &request), 0) << std::strerror(errno);
  EXPECT_FALSE(TunRouteReady()) << "adapter down";

  ASSERT_EQ(std::system("ip link set Yunfan up"), 0);
  EXPECT_FALSE(TunRouteReady()) << "adapter up without a route";

  ASSERT_EQ(std::system("ip addr add 10.77.0.1/24 dev Yunfan && ip route add default dev Yunfan"),
            0);
  EXPECT_TRUE(TunRouteReady());

  ASSERT_EQ(std::system("ip link set Yunfan down"), 0);
  EXPECT_FALSE(TunRouteReady()) << "adapter down again";
}

TEST(TunRoute, IsReadyOnlyWithTheAdapterUpAndCarryingTheRoute) {
  if (std::system("unshare --net true 2>/dev/null") != 0) {
    GTEST_SKIP() << "network namespaces are not available here";
  }
  // Resolved here because the shell that runs the command would find its own program, not this
  // one, behind /proc/self/exe.
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  const int status = std::system(("YUNFAN_IN_NETNS=1 unshare --net '" + self +
                                  "' --gtest_filter=TunRouteHelper.FollowsTheAdapterAndItsRoute")
                                     .c_str());
  // std::system returns a wait status, so the exit code may be read only once WIFEXITED has
  // confirmed a normal exit.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the route check failed inside its namespace (its output is above)";
}

}  // namespace
}  // namespace yunfan
