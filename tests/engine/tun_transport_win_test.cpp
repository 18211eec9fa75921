/*
 * Checks what is particular to the Windows named pipe: one client at a time, who may open it, and
 * how a missing pipe or service is reported. Where a test needs a client that stays silent or
 * sends too little, it opens the pipe directly with OpenRaw instead of TunServiceConnection. A
 * client can open the pipe before the server calls Accept, so both sides run on one thread, with
 * the client opened first.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include <aclapi.h>

#include "engine/platform/handles_win.h"
#include "engine/tun_pipe/pipe_io_win.h"
#include "engine/tun_pipe/tun_transact.h"
#include "engine/tun_pipe/tun_transport.h"
#include "tun_test_endpoint.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;

// Widens char by char, which is right only for ASCII; the test endpoints' names are made of a
// fixed ASCII prefix, digits and dots.
std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Opens an existing pipe only and fails if there is none. The overlapped flag allows I/O that can
// be given up after a time limit, as PipeIo takes one.
UniqueHandle OpenRaw(const std::string& endpoint, DWORD access = GENERIC_READ | GENERIC_WRITE) {
  return UniqueHandle(::CreateFileW(Wide(endpoint).c_str(), access, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
}

TEST(TunPipe, TurnsAwayASecondClientWhileOneIsServed) {
  testing::TestTunEndpoint endpoint;
  auto server = TunServer::Create(endpoint.name());
  ASSERT_TRUE(server);
  const UniqueHandle first = OpenRaw(endpoint.name());
  ASSERT_TRUE(first);
  auto served = server->Accept(milliseconds(1000));
  ASSERT_TRUE(served);
  // `first` and `served` hold the two ends of the only instance, so this client is turned away at
  // once or after a short wait, where the Linux socket would queue it.
  auto second = TunServiceConnection::Open(endpoint.name(), TunServerTrust::kThisProcess);
  EXPECT_FALSE(second.connection);
  EXPECT_EQ(second.error, kTunErrorPipeBusy);
}

// One instance serves one client at a time: a client that neither sends nor hangs up holds it
// for the server's short bounds only, not for seconds.
TEST(TunPipe, LetsGoOfASilentClientWithinTheServersBound) {
  testing::TestTunEndpoint endpoint;
  auto server = TunServer::Create(endpoint.name());
  ASSERT_TRUE(server);
  const UniqueHandle silent = OpenRaw(endpoint.name());
  ASSERT_TRUE(silent);
  const auto started = std::chrono::steady_clock::now();
  {
    auto connection = server->Accept(milliseconds(1000));
    ASSERT_TRUE(connection);
    TunRequest request{};
    EXPECT_FALSE(connection->ReadRequest(request, kTunServerIoTimeout));
    TunReply reply{};
    InitTunReply(reply);
    // The client never reads, so the write can finish only into the pipe's buffer.
    EXPECT_TRUE(connection->WriteReply(reply, kTunServerIoTimeout));
  }  // ends the connection, which waits for the client to hang up
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1500))
      << "read, write and the hang-up wait each within the bound";
}

TEST(TunPipe, LetsOnlySystemAdministratorsAndInteractiveUsersIn) {
  testing::TestTunEndpoint endpoint;
  auto server = TunServer::Create(endpoint.name());
  ASSERT_TRUE(server);
  // READ_CONTROL is the right to read the security descriptor, which is all this client does.
  const UniqueHandle client = OpenRaw(endpoint.name(), READ_CONTROL);
  ASSERT_TRUE(client) << ::GetLastError();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL access_list = nullptr;
  ASSERT_EQ(::GetSecurityInfo(client.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &access_list, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // `access_list` points into the block of `descriptor`, so the owner must live until the last
  // entry has been checked. GetSecurityInfo leaves it to the caller to free that block.
  const UniqueLocalMemory descriptor_owner(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing may be inherited";
  ASSERT_NE(access_list, nullptr);
  // Compared by who is allowed, not by mask: the system may map generic rights to specific ones.
  const WELL_KNOWN_SID_TYPE allowed[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid,
                                         WinInteractiveSid};
  // Equal counts rule out an extra entry and keep `allowed[i]` in range. Entries are compared by
  // position, so the server must list the system account first, then administrators, then
  // interactive users.
  ASSERT_EQ(access_list->AceCount, std::size(allowed));
  for (DWORD i = 0; i < access_list->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(access_list, i, &entry));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // SidStart is the first part of a SID stored inside the entry itself, so its address serves as
    // the pointer to the whole SID.
    EXPECT_TRUE(::IsWellKnownSid(&ace->SidStart, allowed[i])) << "entry " << i;
  }
}

TEST(TunPipe, ServerTimesOutOnARequestOfTheWrongSize) {
  testing::TestTunEndpoint endpoint;
  auto server = TunServer::Create(endpoint.name());
  ASSERT_TRUE(server);
  const UniqueHandle client = OpenRaw(endpoint.name());
  ASSERT_TRUE(client);
  auto connection = server->Accept(milliseconds(1000));
  ASSERT_TRUE(connection);
  // Fewer bytes than a TunRequest, and `client` stays open, so the server's read waits for the
  // rest until its 200 ms are over.
  std::array<std::uint8_t, 500> partial{};
  ASSERT_TRUE(PipeIo(client.get(), partial, IoDirection::kWrite, milliseconds(1000)));
  TunRequest request;
  EXPECT_FALSE(connection->ReadRequest(request, milliseconds(200)));
}

TEST(TunPipe, ReportsTheSystemErrorWhenNoPipeHasTheName) {
  testing::TestTunEndpoint endpoint;
  const auto opened = TunServiceConnection::Open(endpoint.name(), TunServerTrust::kThisProcess);
  EXPECT_FALSE(opened.connection);
  // Open passes the system's number on unchanged here, while the Linux transport reports a missing
  // socket as kTunErrorServiceNotActive.
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST(TunService, AnswersNotRunningWhenTheServiceIsMissing) {
  TunRequest request;
  InitTunRequest(request);
  // Uses the default endpoint, so it needs a machine on which the service is not running. Here the
  // caller gets the protocol's own code, not the system's number as in the test above.
  EXPECT_EQ(TunTransact(kDefaultTunEndpoint, request, milliseconds(200)).error,
            kTunErrorServiceNotActive);
}

}  // namespace
}  // namespace yunfan
