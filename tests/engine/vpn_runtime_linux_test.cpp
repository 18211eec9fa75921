// The engine end to end on Linux: the stand-in kernel as a real child process, the real
// GSettings proxy (keyfile backend) and journal in a private HOME, the exit probe through the
// kernel to a loopback HTTPS host, and a scripted TUN service on a real socket.

#include "engine/runtime/vpn_runtime.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/proxy/gsettings_proxy_settings_linux.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/tun_pipe/tun_records.h"
#include "engine/tun_pipe/tun_transport.h"
#include "fake_user_proxy_settings.h"
#include "fixtures/instant_exit_kernel_linux.h"
#include "fixtures/probe_host_linux.h"
#include "fixtures/sample_profile.h"
#include "process_wait.h"
#include "support/runtime_result_printer.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using testing::InstallInstantExitKernel;
using testing::ProbeHost;
using testing::ProcessEnds;
using testing::TemporaryDirectory;

// Differs from what the engine applies in all three values: it writes 1, a loopback server and no
// auto-config URL. A restore that forgets one of them is therefore noticed.
const ProxyValues kUserProxy = {2, "http=proxy.corp:8080", "http://wpad.corp/proxy.pac"};

// With "systemProxy" the engine starts the kernel itself; with "tun" it asks the service instead.
EncodableValue Profile(const char* capture_mode = "systemProxy") {
  return SampleProfileMap(capture_mode);
}

// A file that does not exist reads as empty text rather than an error. ConfiguredPort and
// KernelPid rely on this.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The home directory is shared by the suite, while SetUp rebuilds its data folder and the user's
// proxy values, so that no test sees what the one before it left.
class VpnRuntimeEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TemporaryDirectory;
    // GSettings settles on its backend at first use: the whole process shares this one.
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // Must stay repeatable within one test, because LeavesNothingBehindWhenConnectFails calls it
  // again for each of its cases.
  void SetUp() override {
    ASSERT_TRUE(probe_host_.running()) << "openssl could not make the test certificates";
    // Comes first because copy_file fails when its target exists, and because an old pid or
    // configuration file would be taken for one of this test.
    std::filesystem::remove_all(home_->path() / "data");
    std::filesystem::create_directories(kernel_home());
    std::filesystem::copy_file(FAKE_KERNEL_PATH, kernel_home() / "mihomo");
    std::ofstream(kernel_home() / "geoip.dat") << "geo";
    std::ofstream(kernel_home() / "geosite.dat") << "geo";
    // Sends the kernel's probe traffic to the loopback host, so that a connect needs no outside
    // network.
    SetSwitches("redirect_port=" + std::to_string(probe_host_.port()) + "\n");

    ASSERT_TRUE(settings_.CanReadAndWrite()) << "the GNOME proxy schema is not installed";
    ASSERT_TRUE(settings_.WriteProxyEnable(*kUserProxy.proxy_enable));
    ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, *kUserProxy.proxy_server));
    ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kAutoConfigUrl, *kUserProxy.auto_config_url));
  }

  static std::filesystem::path kernel_home() { return home_->path() / "data" / "Yunfan" / "bin"; }
  static std::filesystem::path config_file() {
    return home_->path() / "data" / "Yunfan" / "runtime" / "mihomo.yaml";
  }

  // Replaces the whole file, which drops switches added earlier.
  void SetSwitches(const std::string& lines) {
    std::ofstream(kernel_home() / "fake-kernel.conf") << lines;
  }
  // Appends, so that the redirect_port line from SetUp stays in force beside the new switch.
  void AddSwitch(const std::string& line) {
    std::ofstream(kernel_home() / "fake-kernel.conf", std::ios::app) << line << '\n';
  }

  // Reads the settings afresh on each call. A text that is not set comes back as nullopt, which is
  // how an applied proxy shows that the auto-config URL was removed.
  ProxyValues Proxy() {
    return {settings_.ReadProxyEnable(), settings_.ReadText(ProxyTextSetting::kProxyServer),
            settings_.ReadText(ProxyTextSetting::kAutoConfigUrl)};
  }

  // The kernel's mixed port as the configuration file names it.
  std::uint32_t ConfiguredPort() {
    const std::string text = ReadFile(config_file());
    const auto at = text.find("mixed-port: ");
    // The key with its colon and space is 12 characters long, and stoul stops at the end of the
    // digits. The result is 0 when the file or the key is absent.
    return at == std::string::npos ? 0 : std::stoul(text.substr(at + 12));
  }

  std::optional<pid_t> KernelPid() {
    const auto text = ReadFile(kernel_home() / "fake-kernel.pid");
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
  }

  // Each call returns the same values, so a test can open its scripted service on the very
  // tun_endpoint the engine will contact.
  EngineSettings Settings() {
    return {ProbeHost::kHost, ProbeHost::ca_file().string(),
            (home_->path() / "run" / "tun.sock").string()};
  }

  static TemporaryDirectory* home_;
  // A new host for each test, so requests() counts only the probes of that test.
  ProbeHost probe_host_;
  GSettingsProxySettings settings_;
};

TemporaryDirectory* VpnRuntimeEndToEnd::home_ = nullptr;

TEST_F(VpnRuntimeEndToEnd, ConnectsAndDisconnectsThroughTheSystemProxy) {
  VpnRuntime runtime(EngineMode::kDesktop, Settings());
  EXPECT_EQ(runtime.State().value, EncodableValue("idle"));

  const EncodableValue profile = Profile();
  // Connect blocks until it has finished, so it runs on another thread while this one watches
  // State. The profile is captured by reference and must outlive the call.
  auto connecting = std::async(std::launch::async, [&] { return runtime.Connect(&profile); });
  bool saw_connecting = false;
  while (connecting.wait_for(milliseconds(5)) != std::future_status::ready) {
    // Once seen, the state stays noted, since later polls may already find another one. The 5 ms
    // wait in the loop condition also sets the pace of the polling.
    saw_connecting = saw_connecting || runtime.State().value == EncodableValue("connecting");
  }
  ASSERT_EQ(connecting.get(), RuntimeResult::Success());
  EXPECT_TRUE(saw_connecting);
  EXPECT_EQ(runtime.State().value, EncodableValue("connected"));
  // A successful connect makes exactly one request to the probe host.
  EXPECT_EQ(probe_host_.requests(), 1);

  const auto mixed_port = ReadFile(config_file()).find("mixed-port: ");
  ASSERT_NE(mixed_port, std::string::npos);
  const std::string port = ReadFile(config_file()).substr(mixed_port + 12, 5);
  EXPECT_EQ(Proxy(),
            (ProxyValues{1, "http=127.0.0.1:" + port + ";https=127.0.0.1:" + port, std::nullopt}));
  // Taken while connected: the pid is needed after Disconnect to see that the process has really
  // ended.
  const auto kernel = KernelPid();
  ASSERT_TRUE(kernel);

  EXPECT_EQ(runtime.Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(runtime.State().value, EncodableValue("idle"));
  EXPECT_EQ(Proxy(), kUserProxy);
  EXPECT_TRUE(ProcessEnds(*kernel));
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(VpnRuntimeEndToEnd, ConnectWhileConnectedStartsAfresh) {
  VpnRuntime runtime(EngineMode::kDesktop, Settings());
  const EncodableValue profile = Profile();
  ASSERT_EQ(runtime.Connect(&profile), RuntimeResult::Success());
  const auto first_kernel = KernelPid();
  ASSERT_TRUE(first_kernel);
  // The first kernel holds the preferred port, so the next one may get another.
  ASSERT_EQ(runtime.Connect(&profile), RuntimeResult::Success());
  // The second Connect has to end the first kernel itself, as nothing here disconnects in between.
  EXPECT_TRUE(ProcessEnds(*first_kernel));
  const auto second_kernel = KernelPid();
  ASSERT_TRUE(second_kernel);
  EXPECT_NE(*second_kernel, *first_kernel);
  EXPECT_EQ(probe_host_.requests(), 2);
  // Read again from the new configuration file, because the proxy must name the port of the second
  // kernel.
  const std::string port = std::to_string(ConfiguredPort());
  EXPECT_EQ(Proxy(),
            (ProxyValues{1, "http=127.0.0.1:" + port + ";https=127.0.0.1:" + port, std::nullopt}));

  EXPECT_EQ(runtime.Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(Proxy(), kUserProxy) << "the first connect's snapshot, not our own values";
}

// The service's health check reads the kernel under the lock and probes without it, possibly
// after the engine has stopped that kernel.
TEST_F(VpnRuntimeEndToEnd, HandsAHealthCheckItsOwnReferenceToTheKernel) {
  VpnRuntime runtime(EngineMode::kDesktop, Settings());
  KernelHealthTarget idle = runtime.ReadKernelHealthTarget();
  EXPECT_EQ(idle.state, EngineState::kIdle);
  EXPECT_EQ(idle.port, kDefaultMixedPort);
  // Before a connect there is no kernel to refer to, and the port is only the default.
  EXPECT_FALSE(idle.kernel);

  const EncodableValue profile = Profile();
  ASSERT_EQ(runtime.Connect(&profile), RuntimeResult::Success());
  KernelHealthTarget target = runtime.ReadKernelHealthTarget();
  EXPECT_EQ(target.state, EngineState::kConnected);
  EXPECT_EQ(target.port, ConfiguredPort());
  ASSERT_TRUE(target.kernel);
  EXPECT_TRUE(target.kernel.Alive());

  const auto kernel = KernelPid();
  ASSERT_TRUE(kernel);
  ASSERT_EQ(runtime.Disconnect(), RuntimeResult::Success());
  EXPECT_TRUE(ProcessEnds(*kernel));
  // The target was obtained before Disconnect and is still used after it: its reference has to
  // stay usable and answer false, not follow the engine's own handle.
  EXPECT_FALSE(target.kernel.Alive()) << "still answers for the stopped kernel";
}

TEST_F(VpnRuntimeEndToEnd, ReportsAKernelThatDiedAndRestoresTheProxy) {
  VpnRuntime runtime(EngineMode::kDesktop, Settings());
  const EncodableValue profile = Profile();
  ASSERT_EQ(runtime.Connect(&profile), RuntimeResult::Success());
  const auto kernel = KernelPid();
  ASSERT_TRUE(kernel);

  ::kill(*kernel, SIGKILL);
  ASSERT_TRUE(ProcessEnds(*kernel));
  // The kernel counts as exited once its last thread is gone, moments after the signal.
  EncodableValue state = runtime.State().value;
  // Waits at most 300 times 10 ms, about 3 s, and stops at the first state other than "connected".
  for (int i = 0; i < 300 && state == EncodableValue("connected"); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    state = runtime.State().value;
  }
  EXPECT_EQ(state, EncodableValue("error"));
  // Only State was called since the kill, so the proxy comes back without a Disconnect.
  EXPECT_EQ(Proxy(), kUserProxy);
}

// A power cut leaves the journal, our proxy values and the configuration with its profile and
// controller secret; the next start puts the user's proxy back and deletes the configuration.
TEST_F(VpnRuntimeEndToEnd, TheNextStartAfterAPowerCutDeletesTheConfigurationToo) {
  const auto journal = ProxyJournalPath();
  // Lies beside the data folder, so the copies are kept apart from the files the engine manages.
  const auto saved = home_->path() / "power-cut";
  std::filesystem::create_directories(saved);
  ProxyValues ours;
  {
    // The inner block ends this engine before the power cut is staged. The files are copied while
    // it is connected, because an orderly end removes them.
    VpnRuntime runtime(EngineMode::kDesktop, Settings());
    const EncodableValue profile = Profile();
    ASSERT_EQ(runtime.Connect(&profile), RuntimeResult::Success());
    ours = Proxy();
    std::filesystem::copy_file(journal, saved / "journal");
    std::filesystem::copy_file(config_file(), saved / "config");
  }
  // copy_file throws if the target exists, so this and the next line also prove that the first
  // engine deleted both files.
  std::filesystem::copy_file(saved / "journal", journal);
  std::filesystem::copy_file(saved / "config", config_file());
  ASSERT_TRUE(settings_.WriteProxyEnable(*ours.proxy_enable));
  ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, *ours.proxy_server));
  // Deleted rather than written: the applied values hold no auto-config URL, so there is nothing
  // to dereference.
  ASSERT_TRUE(settings_.DeleteText(ProxyTextSetting::kAutoConfigUrl));
  // Makes sure that the staged state is in place; otherwise the check after the restart could pass
  // without any restore.
  ASSERT_EQ(Proxy(), ours);

  // Constructing the engine is enough to trigger the recovery; no method is called before the
  // checks.
  VpnRuntime next(EngineMode::kDesktop, Settings());
  EXPECT_EQ(Proxy(), kUserProxy);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(VpnRuntimeEndToEnd, LeavesNothingBehindWhenConnectFails) {
  struct Case {
    const char* name;
    const char* removed_file;  // from the kernel's folder
    const char* kernel_switch;
    int probe_status;
    const char* code;
    const char* details;
    // False only for the missing kernel, which is noticed before the configuration is written. The
    // later failures leave the file in place until Disconnect.
    bool config_kept;
    std::optional<int> exits_at_once = {};  // with this code, in place of the stand-in binary
  };
  // The rows follow the course of a connect, from files through configuration test, start and
  // listener to the probe. Where there is an exit code it becomes the details: a kernel that exits
  // with 7 gives "7".
  const Case cases[] = {
      {"kernel missing", "mihomo", nullptr, 204, "mihomo_missing", "", false},
      {"geo files missing", "geosite.dat", nullptr, 204, "mihomo_geo_missing", "", true},
      {"config rejected", nullptr, "test_exit=1", 204, "mihomo_config_invalid", "1", true},
      {"config test hangs", nullptr, "test_hang=1", 204, "mihomo_config_check_timeout", "", true},
      {"kernel exits at once", nullptr, nullptr, 204, "mihomo_exited", "7", true, 7},
      {"no listener", nullptr, "no_listen=1", 204, "mihomo_listener_unavailable", "", true},
      {"listener on every address", nullptr, "listen_any=1", 204, "mihomo_listener_unavailable", "",
       true},
      {"probe answered 200", nullptr, nullptr, 200, "proxy_exit_unreachable", "12152", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The test framework ran SetUp only once, before the loop. Each case needs the removed files
    // and the switches put back, and it has to come before the faults below or it would undo them.
    SetUp();
    if (test.removed_file != nullptr) std::filesystem::remove(kernel_home() / test.removed_file);
    if (test.kernel_switch != nullptr) AddSwitch(test.kernel_switch);
    if (test.exits_at_once) InstallInstantExitKernel(kernel_home() / "mihomo", *test.exits_at_once);
    // Set for each case, since the probe host is shared by all of them.
    probe_host_.set_status(test.probe_status);
    VpnRuntime runtime(EngineMode::kDesktop, Settings());
    const EncodableValue profile = Profile();
    const RuntimeResult result = runtime.Connect(&profile);
    EXPECT_EQ(result.code, test.code);
    EXPECT_EQ(result.details, test.details);
    EXPECT_EQ(runtime.State().value, EncodableValue("error"));
    EXPECT_EQ(Proxy(), kUserProxy) << "the proxy is applied only at the very end";
    // Some cases fail before a kernel records a pid; then there is no process to wait for.
    if (const auto kernel = KernelPid()) {
      EXPECT_TRUE(ProcessEnds(*kernel));
    }
    EXPECT_EQ(std::filesystem::exists(config_file()), test.config_kept);

    // Disconnect also succeeds from the error state, and is what clears the kept configuration
    // away.
    EXPECT_EQ(runtime.Disconnect(), RuntimeResult::Success());
    EXPECT_FALSE(std::filesystem::exists(config_file())) << "Disconnect deletes the file";
  }
}

// A TUN service that answers each request with the next scripted reply and records commands.
class ScriptedTunService {
 public:
  // The socket is opened here, before a test calls Connect, so the engine cannot arrive too early.
  // If that fails, listening() tells.
  explicit ScriptedTunService(const std::filesystem::path& socket_path)
      : server_(TunServer::Create(socket_path)) {}
  // The thread must be joined before its member is destroyed, or the program would terminate.
  ~ScriptedTunService() { Stop(); }

  bool listening() const { return server_.has_value(); }

  // Call it once for each service: assigning to a thread that is still joinable terminates the
  // program. Each reply is used for one connection, so two replies serve a connect and a
  // disconnect.
  void Answer(std::vector<TunReply> replies) {
    thread_ = std::thread([this, replies = std::move(replies)] {
      for (const TunReply& reply : replies) {
        // The limit keeps Stop from waiting forever when the engine makes fewer requests than
        // there are replies.
        auto client = server_->Accept(milliseconds(5000));
        if (!client) return;
        TunRequest request{};
        client->ReadRequest(request, kTunServerIoTimeout);
        commands_.push_back(request.command);
        client->WriteReply(reply, kTunServerIoTimeout);
      }
    });
  }

  // Waits for the scripted replies to be used up, then closes the socket.
  void Stop() {
    // Joined before the server is reset, because the thread still uses it. A second call, as from
    // the destructor after an explicit Stop, does nothing.
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }

  // Filled by the thread without a lock, so read it only after Stop has joined that thread.
  const std::vector<std::uint32_t>& commands() const { return commands_; }

  static TunReply Reply(std::uint32_t error, std::uint32_t state, std::uint32_t port,
                        const char* message = "") {
    TunReply reply;
    InitTunReply(reply);
    reply.error = error;
    reply.state = state;
    reply.port = port;
    // A message longer than the field is cut and still ends in a zero. The "%s" keeps percent
    // signs in the message from being read as formats.
    std::snprintf(reply.message, sizeof(reply.message), "%s", message);
    return reply;
  }

 private:
  std::optional<TunServer> server_;
  std::thread thread_;
  std::vector<std::uint32_t> commands_;
};

TEST_F(VpnRuntimeEndToEnd, HandsTunCaptureToTheService) {
  if (::geteuid() != 0) GTEST_SKIP() << "the client accepts only a service running as root";
  const EncodableValue profile = Profile("tun");
  // One engine goes through all the steps below, so each also shows that the step before left it
  // able to connect again.
  VpnRuntime runtime(EngineMode::kDesktop, Settings());

  {
    ScriptedTunService service(Settings().tun_endpoint);
    ASSERT_TRUE(service.listening());
    service.Answer({ScriptedTunService::Reply(0, kTunStateConnected, 24680),
                    ScriptedTunService::Reply(0, kTunStateIdle, 24680)});
    ASSERT_EQ(runtime.Connect(&profile), RuntimeResult::Success());
    // The port comes from the service's reply, since in this mode the engine has no kernel of its
    // own to ask.
    EXPECT_EQ(Proxy(),
              (ProxyValues{1, "http=127.0.0.1:24680;https=127.0.0.1:24680", std::nullopt}));
    EXPECT_EQ(runtime.Disconnect(), RuntimeResult::Success());
    service.Stop();
    // Command 1 is the connect and 2 the disconnect; nothing else was asked in between.
    EXPECT_EQ(service.commands(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(Proxy(), kUserProxy);
  }

  // The first service has closed its socket, so nobody listens here and the engine reports its own
  // message with code 1062.
  EXPECT_EQ(runtime.Connect(&profile),
            RuntimeResult::Failure("tun_service_failed",
                                   "TUN service is unavailable. Install it with \"sudo "
                                   "/opt/yunfan/yunfan_service --install\".",
                                   "1062"));

  {
    ScriptedTunService service(Settings().tun_endpoint);
    // When the service does answer, its message is passed on unchanged and its error number
    // becomes the details, here "170".
    service.Answer({ScriptedTunService::Reply(170, kTunStateConnected, 24680,
                                              "TUN is owned by another client session.")});
    EXPECT_EQ(runtime.Connect(&profile),
              RuntimeResult::Failure("tun_service_failed",
                                     "TUN is owned by another client session.", "170"));
  }

  {
    ScriptedTunService service(Settings().tun_endpoint);
    // A single reply, used up by the connect, so the end of the block closes the socket while the
    // engine still counts on the tunnel.
    service.Answer({ScriptedTunService::Reply(0, kTunStateConnected, 24680)});
    ASSERT_EQ(runtime.Connect(&profile), RuntimeResult::Success());
  }  // the service stops while the tunnel is up
  EXPECT_EQ(runtime.Disconnect(), RuntimeResult::Success()) << "a stopped service is tolerated";
  EXPECT_EQ(Proxy(), kUserProxy);

  // Built by changing one entry in a copy of the "tun" profile map.
  const EncodableValue websocket = [] {
    auto map = Profile("tun").Get<EncodableMap>();
    map[EncodableValue("network")] = EncodableValue("ws");
    return EncodableValue(map);
  }();
  // No service is running at this point, yet the code is not tun_service_failed: the profile is
  // refused before the service is contacted.
  EXPECT_EQ(runtime.Connect(&websocket).code, "invalid_tun_profile");
}

}  // namespace
}  // namespace yunfan
