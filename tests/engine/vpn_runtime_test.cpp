// What the engine decides, on every platform: profile checks, the TUN service conversation, the
// status poll and the proxy journal's troubles, with the service, the proxy settings, the
// journal and the clock behind the engine's platform seams.

#include "engine/runtime/vpn_runtime.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/platform/file_journal_storage.h"
#include "engine/proxy/proxy_journal.h"
#include "engine/tun_pipe/tun_transport.h"
#include "fake_tun_service.h"
#include "fake_user_proxy_settings.h"
#include "faulty_journal_storage.h"
#include "fixtures/sample_profile.h"
#include "support/runtime_result_printer.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using testing::TemporaryDirectory;
using JournalStep = FaultyJournalStorage::Step;
using SettingsStep = FakeUserProxySettings::Step;

constexpr std::uint32_t kServicePort = 24680;
const ProxyValues kUserProxy = {0, "corp:3128", "http://wpad.corp/proxy.pac"};

ProxyValues Applied(std::uint32_t port) {
  return {1, ProxyServerString(static_cast<int>(port)), std::nullopt};
}

class VpnRuntimeDecisions : public ::testing::Test {
 protected:
  VpnRuntimeDecisions() { proxy_->values = kUserProxy; }

  // The engine over the fakes; what is to go wrong at construction is set up before.
  VpnRuntime& Start(EngineMode mode = EngineMode::kDesktop) {
    runtime_.emplace(mode, EngineSettings{},
                     EngineSystem{.proxy_settings = std::move(owned_proxy_),
                                  .proxy_journal = std::move(owned_journal_),
                                  .plasma_proxy_settings = nullptr,
                                  .tun_service = std::move(owned_service_),
                                  .clock = [this] { return now_; }});
    return *runtime_;
  }

  std::string State() { return runtime_->State().value.Get<std::string>(); }

  // Connects through the scripted service, which reports the tunnel up on `kServicePort`.
  void ConnectThroughService() {
    service_->replies.push_back(FakeTunService::Answer(kTunStateConnected, kServicePort));
    const EncodableValue profile = SampleProfileMap("tun");
    ASSERT_EQ(runtime_->Connect(&profile), RuntimeResult::Success());
    ASSERT_EQ(proxy_->values, Applied(kServicePort));
  }

  // Lets the poll interval pass, so that the next State asks the service.
  void TwoSecondsLater() { now_ += milliseconds(2000); }

  void WriteJournal(const std::string& bytes) {
    std::filesystem::create_directories(files_.path().parent_path());
    std::ofstream(files_.path(), std::ios::binary) << bytes;
  }

  TemporaryDirectory temporary_;
  FileJournalStorage files_{temporary_.path() / "runtime" / "proxy.snapshot"};
  std::unique_ptr<FakeUserProxySettings> owned_proxy_ = std::make_unique<FakeUserProxySettings>();
  std::unique_ptr<FaultyJournalStorage> owned_journal_ =
      std::make_unique<FaultyJournalStorage>(files_);
  std::unique_ptr<FakeTunService> owned_service_ = std::make_unique<FakeTunService>();
  FakeUserProxySettings* proxy_ = owned_proxy_.get();
  FaultyJournalStorage* journal_ = owned_journal_.get();
  FakeTunService* service_ = owned_service_.get();
  std::chrono::steady_clock::time_point now_ =
      std::chrono::steady_clock::time_point(std::chrono::hours(1));
  std::optional<VpnRuntime> runtime_;
};

TEST_F(VpnRuntimeDecisions, PreparesWithoutAskingForPermission) {
  Start();
  EXPECT_EQ(runtime_->Prepare(),
            RuntimeResult::Success(EncodableMap{{"requestedPermission", false}}));
  EXPECT_EQ(State(), "idle");
}

TEST_F(VpnRuntimeDecisions, RejectsProfilesBeforeAnythingRuns) {
  Start();
  EXPECT_EQ(runtime_->Connect(nullptr),
            RuntimeResult::Failure("invalid_reality_config", "Missing Reality config."));
  EXPECT_EQ(State(), "error");

  const EncodableValue websocket = SampleProfileWith("tun", "network", "ws");
  EXPECT_EQ(
      runtime_->Connect(&websocket),
      RuntimeResult::Failure("invalid_tun_profile", "Unsupported TUN connection parameters."));
  EXPECT_EQ(State(), "error");
  EXPECT_TRUE(service_->commands.empty());

  EXPECT_EQ(runtime_->Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(State(), "idle");
  EXPECT_EQ(proxy_->values, kUserProxy);
}

TEST_F(VpnRuntimeDecisions, TheServiceEngineNeverTouchesTheSystemProxy) {
  Start(EngineMode::kService);
  const EncodableValue profile = SampleProfileMap("systemProxy");
  EXPECT_EQ(runtime_->Connect(&profile),
            RuntimeResult::Failure("invalid_capture_mode", "Unsupported capture mode."));
  EXPECT_EQ(State(), "error");
  EXPECT_EQ(proxy_->values, kUserProxy);
  EXPECT_FALSE(std::filesystem::exists(files_.path()));
  EXPECT_TRUE(service_->commands.empty());
}

TEST_F(VpnRuntimeDecisions, ConnectWhileConnectedEndsTheFirstTunnel) {
  Start();
  ConnectThroughService();
  service_->replies.push_back(FakeTunService::Answer(kTunStateIdle));
  service_->replies.push_back(FakeTunService::Answer(kTunStateConnected, kServicePort + 1));
  std::vector<ProxyValues> proxy_at_request;
  service_->on_request = [&](const TunRequest&) { proxy_at_request.push_back(proxy_->values); };

  const EncodableValue profile = SampleProfileMap("tun");
  ASSERT_EQ(runtime_->Connect(&profile), RuntimeResult::Success());
  EXPECT_EQ(service_->commands, (std::vector<std::uint32_t>{1, 2, 1}));
  EXPECT_EQ(proxy_at_request, (std::vector<ProxyValues>{kUserProxy, kUserProxy}))
      << "the proxy is the user's again before the service is asked";
  EXPECT_EQ(proxy_->values, Applied(kServicePort + 1));
  EXPECT_EQ(service_->timeouts, (std::vector<milliseconds>{milliseconds(45000), milliseconds(10000),
                                                           milliseconds(45000)}));
  service_->on_request = nullptr;  // the engine, which outlives what it captured, asks again
}

// The poll asks at most every 2 s, maps the service's state, rides out the errors of a busy or
// restarting service, and gives the user's proxy back once the tunnel is gone or broken.
TEST_F(VpnRuntimeDecisions, PollsTheServiceEveryTwoSeconds) {
  Start();
  ConnectThroughService();
  // The first look comes at once: nothing was asked before.
  service_->replies.push_back(FakeTunService::Answer(kTunStateConnected));
  EXPECT_EQ(State(), "connected");
  struct Step {
    const char* name;
    TunReply reply;
    const char* state;
    bool proxy_applied;
  };
  const Step steps[] = {
      {"connected", FakeTunService::Answer(kTunStateConnected), "connected", true},
      {"busy", FakeTunService::Answer(kTunStateBusy), "connecting", true},
      {"time-out", FakeTunService::Error(kTunErrorTimeout), "connecting", true},
      {"pipe busy", FakeTunService::Error(kTunErrorPipeBusy), "connecting", true},
      {"between pipe instances", FakeTunService::Error(2), "connecting", true},
      {"connected again", FakeTunService::Answer(kTunStateConnected), "connected", true},
      {"service engine failed", FakeTunService::Answer(kTunStateError), "error", false},
  };
  std::size_t requests = service_->commands.size();
  std::string previous_state = "connected";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    now_ += milliseconds(1999);
    EXPECT_EQ(State(), previous_state);
    EXPECT_EQ(service_->commands.size(), requests) << "asked again within 2 s";
    previous_state = step.state;

    now_ += milliseconds(1);
    service_->replies.push_back(step.reply);
    EXPECT_EQ(State(), step.state);
    ASSERT_EQ(service_->commands.size(), ++requests);
    EXPECT_EQ(service_->commands.back(), kTunCommandStatus);
    EXPECT_EQ(service_->timeouts.back(), milliseconds(200));
    EXPECT_EQ(proxy_->values, step.proxy_applied ? Applied(kServicePort) : kUserProxy);
  }
}

// Once the service holds no tunnel of ours, nothing is left to end there: a later disconnect or
// connect must not depend on the service agreeing.
TEST_F(VpnRuntimeDecisions, ForgetsTheServiceTunnelOnceTheServiceNoLongerHoldsIt) {
  struct Case {
    const char* name;
    TunReply poll;
    const char* state;
  };
  const Case cases[] = {
      {"service idle", FakeTunService::Answer(kTunStateIdle), "idle"},
      {"owned by another client", FakeTunService::Error(kTunErrorBusy), "error"},
      {"service stopped", FakeTunService::Error(kTunErrorServiceNotActive), "error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    owned_service_ = std::make_unique<FakeTunService>();
    service_ = owned_service_.get();
    owned_proxy_ = std::make_unique<FakeUserProxySettings>();
    proxy_ = owned_proxy_.get();
    proxy_->values = kUserProxy;
    owned_journal_ = std::make_unique<FaultyJournalStorage>(files_);
    Start();
    ConnectThroughService();

    TwoSecondsLater();
    service_->replies.push_back(test.poll);
    EXPECT_EQ(State(), test.state);
    EXPECT_EQ(proxy_->values, kUserProxy);

    // Whatever the service would say to a disconnect now, it is not asked.
    service_->replies.push_back(FakeTunService::Error(kTunErrorBusy));
    EXPECT_EQ(runtime_->Disconnect(), RuntimeResult::Success());
    EXPECT_EQ(service_->commands, (std::vector<std::uint32_t>{1, 3}));
    service_->replies.clear();
    TwoSecondsLater();
    EXPECT_EQ(State(), "idle");
    EXPECT_EQ(service_->commands.size(), 2u) << "no poll without a service tunnel";
    runtime_.reset();
  }
}

TEST_F(VpnRuntimeDecisions, RestoresTheProxyBeforeAskingTheServiceToDisconnect) {
  Start();
  ConnectThroughService();
  std::optional<ProxyValues> proxy_at_disconnect;
  service_->on_request = [&](const TunRequest& request) {
    if (request.command == kTunCommandDisconnect) proxy_at_disconnect = proxy_->values;
  };
  service_->replies.push_back(FakeTunService::Answer(kTunStateIdle));
  EXPECT_EQ(runtime_->Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(proxy_at_disconnect, kUserProxy);
  EXPECT_EQ(State(), "idle");
  service_->on_request = nullptr;
}

// A service that refuses to let go still holds the tunnel: the engine keeps asking on every
// disconnect and connects nowhere else meanwhile. The proxy is the user's either way.
TEST_F(VpnRuntimeDecisions, KeepsTheServiceTunnelWhenTheServiceRefusesToDisconnect) {
  Start();
  ConnectThroughService();
  const auto refused =
      RuntimeResult::Failure("tun_disconnect_failed", "Unable to stop the TUN service connection.");

  service_->replies.push_back(FakeTunService::Error(kTunErrorTimeout));
  EXPECT_EQ(runtime_->Disconnect(), refused);
  EXPECT_EQ(proxy_->values, kUserProxy);

  service_->replies.push_back(FakeTunService::Error(kTunErrorConnectionUnavailable));
  const EncodableValue profile = SampleProfileMap("tun");
  EXPECT_EQ(runtime_->Connect(&profile), refused);
  EXPECT_EQ(service_->commands, (std::vector<std::uint32_t>{1, 2, 2}));

  service_->replies.push_back(FakeTunService::Answer(kTunStateIdle));
  EXPECT_EQ(runtime_->Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(State(), "idle");
}

// The service may finish a connect after the desktop stopped waiting for it; the engine keeps
// asking about it so that the poll shows it and a disconnect ends it.
TEST_F(VpnRuntimeDecisions, KeepsTrackOfAServiceConnectThatTimedOut) {
  Start();
  service_->replies.push_back(FakeTunService::Error(kTunErrorTimeout));
  const EncodableValue profile = SampleProfileMap("tun");
  EXPECT_EQ(runtime_->Connect(&profile),
            RuntimeResult::Failure("tun_service_failed", kTunServiceUnavailableMessage, "1460"));
  EXPECT_EQ(proxy_->values, kUserProxy);
  service_->replies.push_back(FakeTunService::Error(kTunErrorPipeBusy));  // still connecting
  EXPECT_EQ(State(), "error");

  TwoSecondsLater();
  service_->replies.push_back(FakeTunService::Answer(kTunStateConnected));
  EXPECT_EQ(State(), "connected");

  service_->replies.push_back(FakeTunService::Answer(kTunStateIdle));
  EXPECT_EQ(runtime_->Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(service_->commands, (std::vector<std::uint32_t>{1, 3, 3, 2}));
  EXPECT_EQ(proxy_->values, kUserProxy);
}

TEST_F(VpnRuntimeDecisions, OtherConnectFailuresOfTheServiceLeaveNothingToTrack) {
  Start();
  const EncodableValue profile = SampleProfileMap("tun");
  for (const std::uint32_t error : {kTunErrorServiceNotActive, kTunErrorPipeBusy,
                                    kTunErrorAccessDenied, kTunErrorConnectionUnavailable}) {
    SCOPED_TRACE(error);
    service_->replies.push_back(FakeTunService::Error(error));
    EXPECT_EQ(runtime_->Connect(&profile).details, std::to_string(error));
  }
  EXPECT_EQ(runtime_->Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(service_->commands, (std::vector<std::uint32_t>{1, 1, 1, 1}));
}

TEST_F(VpnRuntimeDecisions, EndsTheServiceTunnelWhenTheProxyCannotBeApplied) {
  Start();
  proxy_->FailOnce(SettingsStep::kWriteProxyServer);
  service_->replies.push_back(FakeTunService::Answer(kTunStateConnected));
  service_->replies.push_back(FakeTunService::Answer(kTunStateIdle));
  const EncodableValue profile = SampleProfileMap("tun");
  EXPECT_EQ(runtime_->Connect(&profile),
            RuntimeResult::Failure("proxy_apply_failed", "Unable to apply Windows proxy."));
  EXPECT_EQ(service_->commands, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(State(), "error");
  EXPECT_EQ(proxy_->values, kUserProxy);
  EXPECT_FALSE(std::filesystem::exists(files_.path()));
}

// A journal that cannot be used makes the start-up restore fail, but never blocks the connects
// that follow: nothing of this program's is held in the settings.
TEST_F(VpnRuntimeDecisions, ABadJournalAtStartUpDoesNotBlockConnecting) {
  const std::string applied = "\"" + ProxyServerString(7890) + "\"\r\n";
  const std::string user_changed_since = "2\r\n7890\r\n1 0\r\n1 \"corp\"\r\n0 \"\"\r\n" + applied;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<JournalStep> failing;
    const char* startup_code;  // of a Disconnect right after the start
    bool set_aside;
  };
  const Case cases[] = {
      // Reported by the start-up restore, which sets it aside; nothing is left to report.
      {"not a record", "garbage", {}, "", true},
      {"too large", std::string(kMaxProxyJournalSize + 1, '2'), {}, "", true},
      {"unreadable", user_changed_since, JournalStep::kRead, "proxy_journal_failed", false},
      {"cannot be deleted", user_changed_since, JournalStep::kRemove, "proxy_journal_failed",
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(files_.path().parent_path());
    WriteJournal(test.bytes);
    owned_proxy_ = std::make_unique<FakeUserProxySettings>();
    proxy_ = owned_proxy_.get();
    proxy_->values = kUserProxy;
    owned_journal_ = std::make_unique<FaultyJournalStorage>(files_);
    journal_ = owned_journal_.get();
    if (test.failing) journal_->Fail(*test.failing);
    owned_service_ = std::make_unique<FakeTunService>();
    service_ = owned_service_.get();

    Start();
    EXPECT_EQ(State(), "error");
    EXPECT_EQ(runtime_->Disconnect().code, test.startup_code);
    std::filesystem::path aside = files_.path();
    aside += ".invalid";
    EXPECT_EQ(std::filesystem::exists(aside), test.set_aside);

    ConnectThroughService();
    if (test.failing) journal_->Heal(*test.failing);
    service_->replies.push_back(FakeTunService::Answer(kTunStateIdle));
    EXPECT_EQ(runtime_->Disconnect(), RuntimeResult::Success());
    EXPECT_EQ(proxy_->values, kUserProxy);
    runtime_.reset();
  }
}

TEST_F(VpnRuntimeDecisions, WithoutAJournalLocationConnectsNowhere) {
  journal_->Fail(JournalStep::kLocation);
  Start();
  EXPECT_EQ(State(), "error");
  service_->replies.push_back(FakeTunService::Answer(kTunStateConnected));
  service_->replies.push_back(FakeTunService::Answer(kTunStateIdle));
  const EncodableValue profile = SampleProfileMap("tun");
  // Only the Apply at the end refuses: without a journal there is no way back.
  EXPECT_EQ(
      runtime_->Connect(&profile),
      RuntimeResult::Failure("proxy_journal_failed", "Proxy recovery storage is unavailable."));
  EXPECT_EQ(service_->commands, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(proxy_->values, kUserProxy);
}

}  // namespace
}  // namespace yunfan
