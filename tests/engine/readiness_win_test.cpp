/*
 * Checks the Windows readiness code on two levels. The functions that match listener rows, pick
 * the adapter and judge the route get hand-built rows, adapter lists and a lookup function;
 * ListenerOpen and ProbeExit run against real loopback sockets. RecordingProxy plays the proxy on
 * a thread of its own and stores what the client sends, which the test reads once the probe has
 * returned. Sockets need a started Winsock, so WinsockScope and RecordingProxy start it before
 * creating one and end it after closing it. Some expectations accept two answers because Windows
 * and Wine differ.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// Included after winsock2.h, which must come before windows.h.
#include <iphlpapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/handles_win.h"
#include "engine/readiness/listener_rows_win.h"
#include "engine/readiness/readiness_checks.h"
#include "engine/readiness/tun_adapter_win.h"

namespace yunfan {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds a row in the form of the system's table: always in the listening state, with address and
// port in network byte order.
MIB_TCPROW_OWNER_PID Row(DWORD process_id, const char* address, std::uint16_t port) {
  MIB_TCPROW_OWNER_PID row{};
  row.dwState = MIB_TCP_STATE_LISTEN;
  row.dwOwningPid = process_id;
  ::inet_pton(AF_INET, address, &row.dwLocalAddr);
  row.dwLocalPort = htons(port);
  return row;
}

TEST(ListenerRows, CountOnlyTheKernelsOwnLoopbackListener) {
  struct Case {
    const char* name;
    MIB_TCPROW_OWNER_PID row;
    bool matches;
  };
  // 17997 is 0x464D, so 0x4D46 holds the same two bytes in the other order; that row would match
  // only if the port were compared without converting it.
  const Case cases[] = {
      {"the kernel on loopback", Row(4242, "127.0.0.1", 17997), true},
      {"another process", Row(4243, "127.0.0.1", 17997), false},
      {"the kernel on all addresses", Row(4242, "0.0.0.0", 17997), false},
      {"another loopback address", Row(4242, "127.0.0.2", 17997), false},
      {"another port", Row(4242, "127.0.0.1", 17998), false},
      {"port bytes swapped", Row(4242, "127.0.0.1", 0x4D46), false},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // An unrelated row stands first, so a match has to be searched for beyond the start of the
    // table.
    const std::vector rows = {Row(1, "127.0.0.1", 80), test_case.row};
    EXPECT_EQ(ListenerRowsMatch(rows, 4242, 17997), test_case.matches);
  }
  EXPECT_FALSE(ListenerRowsMatch({}, 4242, 17997));
}

// The owner that the system's listener table names for 127.0.0.1:`port`, if it lists the port.
std::optional<DWORD> ReportedOwner(std::uint16_t port) {
  // The first call has no buffer and only reports the size needed. Should the table outgrow that
  // size before the second call, that call fails and the result is empty.
  DWORD size = 0;
  ::GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  std::vector<std::uint8_t> buffer(size);
  if (::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER,
                            0) != NO_ERROR) {
    return std::nullopt;
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    // Only the low 16 bits of the field hold the port, in network byte order, so it is narrowed
    // before the conversion.
    if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) {
      return table->table[i].dwOwningPid;
    }
  }
  return std::nullopt;
}

// Keeps Winsock started for one test.
struct WinsockScope {
  WinsockScope() {
    WSADATA data{};
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockScope() {
    // WSACleanup must pair with a successful WSAStartup, so a start that failed is not undone.
    if (started) ::WSACleanup();
  }
  bool started = false;
};

TEST(ListenerTable, FindsThisProcessListeningOnLoopback) {
  // Declared before the socket and so destroyed after it, which lets the socket close while
  // Winsock is still running.
  const WinsockScope winsock;
  ASSERT_TRUE(winsock.started);
  const UniqueSocket listener(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  // Port 0 was bound, so the port that the system chose is known only after this call.
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);

  const auto owner = ReportedOwner(port);
  ASSERT_TRUE(owner) << "the listener is missing from the table";
  // Windows names this process; Wine names no owner (0) for any row. Either way the look must
  // find the listener under the owner the table gives, and only there.
  EXPECT_TRUE(*owner == ::GetCurrentProcessId() || *owner == 0) << *owner;
  EXPECT_TRUE(ListenerOpen(*owner, port));
  EXPECT_FALSE(ListenerOpen(*owner + 4, port));
  // A neighbouring port must not match. 65535 steps down instead of up, since 65536 does not fit
  // into a 16-bit port.
  EXPECT_FALSE(ListenerOpen(*owner, port == 65535 ? 65534 : port + 1));
}

TEST(TunAdapter, TakesTheLastUpAdapterNamedExactlyYunfan) {
  struct Adapter {
    const wchar_t* name;
    IF_OPER_STATUS status;
    DWORD index;
  };
  const auto index_of = [](const std::vector<Adapter>& list) {
    // Sized once and not grown later, because Next points from one element to its neighbour in the
    // same vector.
    std::vector<IP_ADAPTER_ADDRESSES> adapters(list.size());
    std::vector<std::wstring> names;
    // FriendlyName points into the strings stored here. Without the reserve, growth would move
    // them, and a short string keeps its characters inside the object, so earlier pointers would
    // dangle.
    names.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      names.emplace_back(list[i].name);
      adapters[i].FriendlyName = names.back().data();
      adapters[i].OperStatus = list[i].status;
      adapters[i].IfIndex = list[i].index;
      adapters[i].Next = i + 1 < list.size() ? &adapters[i + 1] : nullptr;
    }
    return TunAdapterIndex(adapters.empty() ? nullptr : adapters.data());
  };
  EXPECT_EQ(index_of({}), 0u);
  EXPECT_EQ(index_of({{L"Ethernet", IfOperStatusUp, 3}}), 0u);
  // Each adapter misses by one property: the letter case, the status, or a trailing space in the
  // name.
  EXPECT_EQ(index_of({{L"yunfan", IfOperStatusUp, 3},
                      {L"Yunfan", IfOperStatusDown, 4},
                      {L"Yunfan ", IfOperStatusUp, 5}}),
            0u);
  EXPECT_EQ(index_of({{L"Yunfan", IfOperStatusUp, 7}, {L"Ethernet", IfOperStatusUp, 3}}), 7u);
  // Of the two that are up the later one wins, giving 9; the one that is down comes last and must
  // not replace it.
  EXPECT_EQ(index_of({{L"Yunfan", IfOperStatusUp, 7},
                      {L"Yunfan", IfOperStatusUp, 9},
                      {L"Yunfan", IfOperStatusDown, 11}}),
            9u);
}

TEST(TunRoute, IsReadyOnlyWhenTheBestRouteToTheProbeAddressLeavesThroughTheAdapter) {
  IP_ADAPTER_ADDRESSES adapter{};
  std::wstring name = L"Yunfan";
  adapter.FriendlyName = name.data();
  adapter.OperStatus = IfOperStatusUp;
  adapter.IfIndex = 7;
  std::vector<std::string> asked;
  // Makes a route lookup that notes the destination it was asked for and returns a fixed
  // interface, or none. It refers to the test's own list, so all lookups add to the same record.
  const auto route_via = [&asked](std::optional<std::uint32_t> interface_index) {
    return [&asked, interface_index](const SOCKADDR_INET& destination) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &destination.Ipv4.sin_addr, text, sizeof(text));
      asked.push_back(text);
      return interface_index;
    };
  };
  EXPECT_TRUE(TunRouteThroughAdapter(&adapter, route_via(7)));
  EXPECT_FALSE(TunRouteThroughAdapter(&adapter, route_via(3))) << "the route leaves elsewhere";
  EXPECT_FALSE(TunRouteThroughAdapter(&adapter, route_via(std::nullopt))) << "no route";
  // One lookup for each of the three calls so far, all for the same address.
  EXPECT_EQ(asked, (std::vector<std::string>{"1.1.1.1", "1.1.1.1", "1.1.1.1"}));

  adapter.OperStatus = IfOperStatusDown;
  EXPECT_FALSE(TunRouteThroughAdapter(&adapter, route_via(7)));
  EXPECT_EQ(asked.size(), 3u) << "without the adapter the route is not asked for";
}

// A loopback stand-in for the kernel's HTTP proxy: accepts one client, records what it sends up
// to the end of the header block and answers with `response`.
class RecordingProxy {
 public:
  explicit RecordingProxy(std::string response) {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    // If any of these calls fails, the constructor returns with port_ still 0 and no thread; a
    // test must check port() before using the proxy.
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), 4) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and the members Serve uses exist. A client
    // that connects before the accept waits in the backlog.
    thread_ = std::thread([this, response = std::move(response)] { Serve(response); });
  }
  ~RecordingProxy() {
    listener_.reset();  // ends a pending accept
    // Joined after the listener is closed, since a thread still waiting for a client would block
    // this for good, and before WSACleanup, since the thread uses sockets.
    if (thread_.joinable()) thread_.join();
    if (started_) ::WSACleanup();
  }

  std::uint16_t port() const { return port_; }
  // What the client sent; complete once the probe returned.
  std::string received() {
    // The join makes the thread's writes to received_ visible here and rules out a concurrent
    // append. Call it only after a client has connected, as the thread otherwise still waits in
    // accept.
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve(const std::string& response) {
    const UniqueSocket client(::accept(listener_.get(), nullptr, nullptr));
    if (!client) return;
    // Limits each recv to five seconds, so a client that falls silent ends the thread and cannot
    // hold up the join.
    const DWORD timeout_ms = 5000;
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
                 sizeof(timeout_ms));
    char buffer[4096];
    // TCP may deliver the header block in pieces, and the blank line itself can be split between
    // two reads, so the whole text is searched and not just the newest piece.
    while (received_.find("\r\n\r\n") == std::string::npos) {
      const int count = ::recv(client.get(), buffer, sizeof(buffer), 0);
      // 0 means that the client closed, a negative count an error or the timeout; what arrived so
      // far is kept and no response is sent.
      if (count <= 0) return;
      received_.append(buffer, static_cast<std::size_t>(count));
    }
    ::send(client.get(), response.data(), static_cast<int>(response.size()), 0);
    ::shutdown(client.get(), SD_SEND);
  }

  bool started_ = false;
  UniqueSocket listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

TEST(ExitProbe, TunnelsThroughTheKernelWithoutCredentials) {
  // A proxy that asks for Windows credentials: the probe must neither send them nor succeed.
  RecordingProxy proxy(
      "HTTP/1.1 407 Proxy Authentication Required\r\n"
      "Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n"
      "Content-Length: 0\r\nConnection: close\r\n\r\n");
  ASSERT_NE(proxy.port(), 0);
  std::uint32_t status = 0;
  EXPECT_FALSE(ProbeExit(
      {.host = "probe.example", .extra_ca_file = {}}, proxy.port(), [] { return true; }, &status));
  // Windows reads the 407 and reports 12152; Wine gives up on the tunnel with a secure-channel
  // error. Either way the probe fails.
  EXPECT_NE(status, kProbeStatusOk);
  const auto request = proxy.received();
  EXPECT_THAT(request, ::testing::StartsWith("CONNECT probe.example:443 HTTP/1.1\r\n"));
  EXPECT_THAT(request, HasSubstr("User-Agent: YunfanExitProbe\r\n"));
  // The match on part of the text covers Proxy-Authorization as well as Authorization.
  EXPECT_THAT(request, Not(HasSubstr("Authorization")));
}

TEST(ExitProbe, ReportsTheTransportErrorWhenNothingListens) {
  // Port 1 on loopback: nothing listens there, so the connection is refused.
  std::uint32_t status = 0;
  EXPECT_FALSE(ProbeExit(
      {.host = "probe.example", .extra_ca_file = {}}, 1, [] { return true; }, &status));
  EXPECT_THAT(status, ::testing::AnyOf(12029u /*ERROR_WINHTTP_CANNOT_CONNECT*/,
                                       12030u /*ERROR_WINHTTP_CONNECTION_ERROR*/));
}

}  // namespace
}  // namespace yunfan
