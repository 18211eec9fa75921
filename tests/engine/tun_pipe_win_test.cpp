/*
 * Runs both ends of the named pipe in one process, with the server on its own thread and the
 * client on the test's thread. Serve creates the pipe before it starts the thread; Exchange makes
 * the client call and then joins that thread, so results the server lambda stored by reference can
 * be read once Exchange returns. The tests cover a whole exchange, the error codes for broken
 * ones, the limit of one instance, and the access list.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <numeric>
#include <thread>

#include <aclapi.h>

#include "engine/platform/security_descriptor_win.h"
#include "engine/tun_pipe/pipe_io_win.h"
#include "engine/tun_pipe/tun_pipe_server_win.h"
#include "engine/tun_pipe/tun_pipe_win.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;

using Request = std::array<std::uint8_t, kTunRequestSize>;
using Reply = std::array<std::uint8_t, kTunReplySize>;

// The process id separates test runs going on at the same time, and the counter separates tests
// within one run, so a client cannot meet another test's pipe.
std::wstring UniquePipeName() {
  static std::atomic<int> counter{0};
  return L"\\\\.\\pipe\\Yunfan.Tun.test." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         std::to_wstring(counter++);
}

class TunPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(security_);
    // The bytes count up from 1 and wrap to 0 after 255, so a shifted or shortened request does
    // not compare equal.
    std::iota(request_.begin(), request_.end(), std::uint8_t{1});
  }
  // Destroying a std::thread that is still joinable ends the process, so a test that stops early
  // at a failed ASSERT has its thread joined here.
  void TearDown() override {
    if (server_thread_.joinable()) server_thread_.join();
  }

  // Creates the instance now (so the client finds it) and serves one client on a thread.
  void Serve(std::function<void(TunPipeInstance&)> behaviour) {
    auto instance = TunPipeInstance::Create(pipe_name_.c_str(), security_.get());
    ASSERT_TRUE(instance) << ::GetLastError();
    // The thread takes over the instance, so the pipe closes when the behaviour is done. The wait
    // for a client is limited to five seconds, which keeps the join from hanging if none comes.
    server_thread_ = std::thread([instance = std::move(*instance), behaviour]() mutable {
      if (instance.WaitForClient(milliseconds(5000))) behaviour(instance);
    });
  }

  std::uint32_t Exchange(milliseconds timeout = milliseconds(2000),
                         DWORD server_process_id = ::GetCurrentProcessId()) {
    const auto error =
        ExchangeWithTunPipe(pipe_name_.c_str(), server_process_id, request_, reply_, timeout);
    // Joining here also frees the pipe name, of which only one instance may exist, so a test can
    // call Serve again.
    if (server_thread_.joinable()) server_thread_.join();
    return error;
  }

  UniqueLocalMemory security_ = SecurityDescriptorFromSddl(kTunPipeSddl);
  std::wstring pipe_name_ = UniquePipeName();
  std::thread server_thread_;
  Request request_{};
  Reply reply_{};
};

TEST_F(TunPipe, ExchangesOneRequestAndReplyAndKnowsTheClient) {
  Request received{};
  std::uint32_t client_process_id = 0;
  Serve([&](TunPipeInstance& instance) {
    client_process_id = instance.ClientProcessId();
    // A failed ASSERT in here leaves only the lambda; the checks after Exchange still run.
    ASSERT_TRUE(instance.ReadRequest(received, kTunServerIoTimeout));
    Reply answer{};
    answer.fill(0x5A);
    // The instance closes right after writing: the client must still get the whole reply.
    ASSERT_TRUE(instance.WriteReply(answer, kTunServerIoTimeout));
  });

  EXPECT_EQ(Exchange(), 0u);
  EXPECT_EQ(received, request_);
  Reply expected{};
  expected.fill(0x5A);
  EXPECT_EQ(reply_, expected);
  EXPECT_EQ(client_process_id, ::GetCurrentProcessId());
}

TEST_F(TunPipe, MapsTransportFailuresToProtocolErrors) {
  // The server stays connected for 400 ms, longer than the client's 100 ms, so it is the client's
  // own limit that ends the call and not a closed pipe.
  Serve([](TunPipeInstance&) { std::this_thread::sleep_for(milliseconds(400)); });
  EXPECT_EQ(Exchange(milliseconds(100)), kTunErrorTimeout) << "silent server";

  Serve([](TunPipeInstance& instance) {
    Request received{};
    ASSERT_TRUE(instance.ReadRequest(received, kTunServerIoTimeout));
    std::array<std::uint8_t, 100> short_reply{};
    PipeIo(instance.handle(), short_reply, IoDirection::kWrite, kTunServerIoTimeout);
    std::this_thread::sleep_for(milliseconds(400));
  });
  EXPECT_EQ(Exchange(milliseconds(200)), kTunErrorTimeout) << "reply cut short, then silence";

  // The same short reply, but the pipe closes at once: the client reports this as a timeout too,
  // not as a raw Windows error.
  Serve([](TunPipeInstance& instance) {
    Request received{};
    ASSERT_TRUE(instance.ReadRequest(received, kTunServerIoTimeout));
    std::array<std::uint8_t, 100> short_reply{};
    PipeIo(instance.handle(), short_reply, IoDirection::kWrite, kTunServerIoTimeout);
  });
  EXPECT_EQ(Exchange(), kTunErrorTimeout) << "reply cut short, then closed";

  Serve([](TunPipeInstance&) {});
  // The client is told to expect a process id other than that of the real server, so it must
  // refuse the pipe although the server is there.
  EXPECT_EQ(Exchange(milliseconds(2000), ::GetCurrentProcessId() + 4), kTunErrorAccessDenied);

  // The last server's pipe closed with its thread, so the name no longer exists and the plain
  // Windows error comes through.
  EXPECT_EQ(Exchange(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND)) << "no pipe";
}

TEST_F(TunPipe, TurnsAwayASecondClientWhileOneIsServed) {
  auto instance = TunPipeInstance::Create(pipe_name_.c_str(), security_.get());
  ASSERT_TRUE(instance);
  // This raw handle keeps the only instance occupied until the test ends, so the client below has
  // nothing to connect to.
  const UniqueHandle first(::CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  ASSERT_TRUE(first);
  ASSERT_TRUE(instance->WaitForClient(milliseconds(1000)));

  EXPECT_EQ(Exchange(), kTunErrorPipeBusy);
  // Only one instance of the name may exist, whoever asks for the next one.
  EXPECT_FALSE(TunPipeInstance::Create(pipe_name_.c_str(), security_.get()));
}

TEST_F(TunPipe, LetsOnlySystemAdministratorsAndInteractiveUsersIn) {
  auto instance = TunPipeInstance::Create(pipe_name_.c_str(), security_.get());
  ASSERT_TRUE(instance);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL access_list = nullptr;
  ASSERT_EQ(::GetSecurityInfo(instance->handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &access_list, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // access_list points into this block, so the owner has to stay alive until the loop below is
  // done.
  const UniqueLocalMemory descriptor_owner(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing may be inherited";
  // A null list would grant access to everyone, so it must fail here and not pass as an empty one.
  ASSERT_NE(access_list, nullptr);
  // Compared by who is allowed, not by mask: the system may map generic rights to specific ones.
  const WELL_KNOWN_SID_TYPE allowed[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid,
                                         WinInteractiveSid};
  // Entry i is compared with allowed[i], so the order of the entries counts as well as their
  // number.
  ASSERT_EQ(access_list->AceCount, std::size(allowed));
  for (DWORD i = 0; i < access_list->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(access_list, i, &entry));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(::IsWellKnownSid(&ace->SidStart, allowed[i])) << "entry " << i;
  }
}

TEST_F(TunPipe, ServerTimesOutOnARequestOfTheWrongSize) {
  // Starts as true so that only a refused read can make it false; atomic because the server thread
  // writes it.
  std::atomic<bool> read_request{true};
  Serve([&](TunPipeInstance& instance) {
    Request received{};
    read_request = instance.ReadRequest(received, milliseconds(200));
  });
  const UniqueHandle client(::CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  ASSERT_TRUE(client);
  // These 500 bytes are less than a whole request, and the client stays connected, so the server
  // waits for the rest until its 200 ms are over.
  std::array<std::uint8_t, 500> partial{};
  ASSERT_TRUE(PipeIo(client.get(), partial, IoDirection::kWrite, milliseconds(1000)));
  server_thread_.join();
  EXPECT_FALSE(read_request);
}

// This goes to the default endpoint and not to a test pipe, so the expected code depends on the
// service being absent on the machine.
TEST(TunService, AnswersNotRunningWhenTheServiceIsMissing) {
  Request request{};
  Reply reply{};
  EXPECT_EQ(ExchangeWithTunService(kDefaultTunEndpoint, request, reply, milliseconds(200)),
            kTunErrorServiceNotActive);
}

}  // namespace
}  // namespace yunfan
