// The TUN service end to end on Linux: the service's test build runs as root from a private
// /opt/yunfan with the stand-in kernel as its Mihomo, inside a mount and network namespace of
// its own (so /run/yunfan, /var/lib/yunfan-tun, the adapter "Yunfan" and the routes are the
// test's alone), and desktop engines in "tun" capture talk to it as separate client processes.

#include <gio/gio.h>
#include <net/if.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "fixtures/probe_host_linux.h"
#include "test_process_linux.h"

namespace yunfan {
namespace {

using std::chrono::milliseconds;
using testing::ProbeHost;
using testing::TestProcess;
namespace fs = std::filesystem;

constexpr char kInNamespace[] = "YUNFAN_SERVICE_TEST_NAMESPACE";
constexpr char kSystemdRunning[] = "YUNFAN_SERVICE_TEST_SYSTEMD";
constexpr char kOwnedMessage[] = "TUN is owned by another client session.";
constexpr char kUnavailable[] =
    "TUN service is unavailable. Reinstall Yunfan with administrator approval.";
const fs::path kInstall = "/opt/yunfan";
const fs::path kElsewhere = "/opt/elsewhere";
const fs::path kSystemBus = "/run/test-system-bus";
const fs::path kUnitFile = "/etc/systemd/system/yunfan-tun.service";
const fs::path kUnitLink = "/etc/systemd/system/multi-user.target.wants/yunfan-tun.service";

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Inside the namespace ServiceEndToEnd made: the variable names the mount namespace it left,
// and this one differs. Nothing is mounted anywhere else.
bool InOwnNamespace() {
  const char* outer = std::getenv(kInNamespace);
  return outer != nullptr && fs::read_symlink("/proc/self/ns/mnt").string() != outer;
}

// Waits up to `bound` for `condition`; how long it took, or nothing when it never held.
template <typename Condition>
std::optional<milliseconds> Within(milliseconds bound, Condition condition) {
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (condition()) return took;
    if (took > bound) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

bool ProcessGone(pid_t pid) {
  const auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

// Everything the service and its clients see under the product's own paths, in this
// namespace only.
void PrepareNamespace() {
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  for (const char* folder : {"/opt", "/run", "/var/lib", "/etc/systemd/system"}) {
    ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", 0, "mode=0755"), 0) << folder;
  }
  ASSERT_EQ(std::system("ip link set lo up"), 0);
  fs::create_directories(kInstall);
  fs::create_directories(kElsewhere);
  const auto copy = [](const char* from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  };
  copy(SERVICE_TEST_BUILD_PATH, kInstall / "yunfan_service");
  copy(FAKE_KERNEL_PATH, kInstall / "mihomo");
  copy(TUN_CLIENT_TOOL_PATH, kInstall / "yunfan_client");
  copy(SERVICE_TEST_BUILD_PATH, kElsewhere / "yunfan_service");
  copy(TUN_CLIENT_TOOL_PATH, kElsewhere / "yunfan_client");
  std::ofstream(kInstall / "geoip.dat") << "geo";
  std::ofstream(kInstall / "geosite.dat") << "geo";
}

// A message bus standing in for the system bus, on which the test plays logind.
class PrivateSystemBus {
 public:
  PrivateSystemBus()
      : daemon_("/usr/bin/dbus-daemon",
                {"--session", "--nofork", "--print-address=1",
                 "--address=unix:path=" + kSystemBus.string()},
                {}) {
    address_ = daemon_.ReadLine(milliseconds(10000));
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (connection_ == nullptr) return;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    owns_logind_ = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
  }
  ~PrivateSystemBus() {
    if (connection_ != nullptr) g_object_unref(connection_);
  }

  bool ready() const { return owns_logind_; }
  std::string address() const { return "unix:path=" + kSystemBus.string(); }

  void PrepareForSleep(bool starting) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", starting), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  TestProcess daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  bool owns_logind_ = false;
};

class ServiceInNamespace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!InOwnNamespace()) return;
    PrepareNamespace();
    bus_ = new PrivateSystemBus;
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    if (!InOwnNamespace()) GTEST_SKIP() << "runs inside the namespace ServiceEndToEnd makes";
    ASSERT_TRUE(probe_host_.running()) << "openssl could not make the test certificates";
    ASSERT_TRUE(bus_->ready()) << "the private system bus did not start";
    SetKernelSwitches("");
    fs::remove(kInstall / "fake-kernel.pid");
    fs::remove(kInstall / "fake-kernel.stop-forwarding");
    StartService();
  }

  void TearDown() override {
    clients_.clear();
    if (service_) {
      service_->Signal(SIGTERM);
      EXPECT_NE(service_->WaitForExit(milliseconds(10000)), -1) << "the service did not stop";
    }
  }

  void StartService() {
    service_ = std::make_unique<TestProcess>(
        kInstall / "yunfan_service", std::vector<std::string>{},
        std::map<std::string, std::string>{
            {"YUNFAN_PROBE_HOST", ProbeHost::kHost},
            {"YUNFAN_TEST_PROBE_CA_FILE", ProbeHost::ca_file().string()},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus_->address()},
        });
    ASSERT_EQ(service_->ReadLine(milliseconds(10000)), "yunfan_service: running");
    ASSERT_TRUE(Within(milliseconds(5000), [] { return fs::exists("/run/yunfan/tun.sock"); }));
  }

  void SetKernelSwitches(const std::string& extra) {
    std::ofstream(kInstall / "fake-kernel.conf")
        << "redirect_port=" << probe_host_.port() << "\ntun_device=1\n"
        << extra;
  }

  // A desktop program of its own: its own proxy settings and journal.
  // `fault` names the engine's fault point where it kills itself (test builds).
  TestProcess& Client(const fs::path& folder = kInstall, const std::string& fault = "") {
    const fs::path home = "/run/client-" + std::to_string(clients_.size());
    fs::create_directories(home);
    std::map<std::string, std::string> environment{
        {"HOME", home.string()},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
    };
    if (!fault.empty()) environment["YUNFAN_FAULT_POINT"] = fault;
    clients_.push_back(std::make_unique<TestProcess>(folder / "yunfan_client",
                                                     std::vector<std::string>{}, environment));
    return *clients_.back();
  }

  static std::optional<pid_t> KernelPid() {
    const auto text = ReadFile(kInstall / "fake-kernel.pid");
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
  }

  static std::string KernelPort() {
    const auto config = ReadFile("/var/lib/yunfan-tun/runtime/mihomo.yaml");
    const auto found = config.find("mixed-port: ");
    if (found == std::string::npos) return "";
    return config.substr(found + 12, config.find('\n', found) - found - 12);
  }

  // Asked of the kernel: /sys still shows the network namespace it was mounted in.
  static bool AdapterPresent() { return ::if_nametoindex("Yunfan") != 0; }

  // Whether another installed client finds the tunnel released: served, not refused, idle.
  bool Released(TestProcess& observer) {
    const std::string status = observer.Ask("status");
    return status.rfind("0 0 ", 0) == 0;
  }

  static PrivateSystemBus* bus_;
  ProbeHost probe_host_;
  std::unique_ptr<TestProcess> service_;
  std::vector<std::unique_ptr<TestProcess>> clients_;
};

PrivateSystemBus* ServiceInNamespace::bus_ = nullptr;

TEST_F(ServiceInNamespace, ConnectsOneOwnerAndRefusesOthers) {
  TestProcess& owner = Client();
  ASSERT_EQ(owner.Ask("connect"), "ok");
  EXPECT_EQ(owner.Ask("state"), "connected");
  const std::string port = KernelPort();
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(owner.Ask("proxy"), "http=127.0.0.1:" + port + ";https=127.0.0.1:" + port)
      << "the desktop points its proxy at the service's kernel";
  EXPECT_TRUE(AdapterPresent());
  EXPECT_EQ(probe_host_.requests(), 1) << "the service proved the exit once";

  TestProcess& second = Client();
  EXPECT_EQ(second.Ask("connect"), std::string("tun_service_failed|") + kOwnedMessage + "|170");
  EXPECT_EQ(second.Ask("status").substr(0, 6), "170 2 ") << "not even a status for others";

  EXPECT_EQ(owner.Ask("disconnect"), "ok");
  EXPECT_TRUE(Within(milliseconds(3000), [] { return !AdapterPresent(); }));
  EXPECT_EQ(second.Ask("connect"), "ok") << "the tunnel is free again";
  EXPECT_EQ(second.Ask("disconnect"), "ok");
}

TEST_F(ServiceInNamespace, RefusesWhatItMustNotRun) {
  struct Case {
    const char* name;
    fs::path client_folder;
    const char* kernel_switch;
    const char* answer_prefix;
    bool kernel_started;
  };
  const Case cases[] = {
      {"client from another folder", kElsewhere, "",
       "tun_service_failed|TUN service is unavailable. Reinstall Yunfan with administrator "
       "approval.|5",
       false},
      {"kernel exits at once", kInstall, "exit_after_start=7\n", "tun_service_failed|", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(kInstall / "fake-kernel.pid");
    SetKernelSwitches(test.kernel_switch);
    TestProcess& client = Client(test.client_folder);
    const std::string answer = client.Ask("connect");
    EXPECT_EQ(answer.rfind(test.answer_prefix, 0), 0u) << answer;
    EXPECT_EQ(KernelPid().has_value(), test.kernel_started);
    EXPECT_FALSE(AdapterPresent());
    if (test.kernel_started) {
      EXPECT_NE(answer.find(" (Windows error 7)|1201"), std::string::npos) << answer;
      EXPECT_TRUE(Within(milliseconds(3000), [] { return ProcessGone(*KernelPid()); }));
    }
  }
  (void)kUnavailable;
}

TEST_F(ServiceInNamespace, ReleasesTheTunnelByItself) {
  enum class Event { kOwnerKilled, kSuspend, kKernelKilled, kExitUnreachable };
  struct Case {
    const char* name;
    Event event;
    milliseconds bound;  // from the event to the tunnel being free
  };
  // The test build checks health every second instead of every 30 s: three failures in a row.
  const Case cases[] = {
      {"owner killed", Event::kOwnerKilled, milliseconds(1500)},
      {"machine about to sleep", Event::kSuspend, milliseconds(3000)},
      {"kernel killed", Event::kKernelKilled, milliseconds(1500)},
      {"exit unreachable", Event::kExitUnreachable, milliseconds(8000)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(kInstall / "fake-kernel.stop-forwarding");
    TestProcess& owner = Client();
    TestProcess& observer = Client();
    ASSERT_EQ(owner.Ask("connect"), "ok");
    const auto kernel = KernelPid();
    ASSERT_TRUE(kernel);
    ASSERT_FALSE(Released(observer));

    switch (test.event) {
      case Event::kOwnerKilled:
        owner.Signal(SIGKILL);
        break;
      case Event::kSuspend:
        bus_->PrepareForSleep(false);  // waking up is no reason to release
        std::this_thread::sleep_for(milliseconds(800));
        ASSERT_FALSE(Released(observer));
        bus_->PrepareForSleep(true);
        break;
      case Event::kKernelKilled:
        ::kill(*kernel, SIGKILL);
        break;
      case Event::kExitUnreachable:
        std::ofstream(kInstall / "fake-kernel.stop-forwarding") << "1";
        std::this_thread::sleep_for(milliseconds(2200));
        ASSERT_FALSE(Released(observer)) << "fewer than three failures keep the tunnel";
        break;
    }
    const auto took = Within(test.bound, [&] { return Released(observer); });
    ASSERT_TRUE(took) << "still held after " << test.bound.count() << " ms";
    std::cout << "[ released after " << took->count() << " ms ]\n";
    EXPECT_TRUE(Within(milliseconds(3000), [&] { return ProcessGone(*kernel); }));
    EXPECT_FALSE(AdapterPresent());
    if (test.event != Event::kOwnerKilled) {
      EXPECT_TRUE(Within(milliseconds(5000), [&] { return owner.Ask("state") == "idle"; }))
          << "the owner's status poll reads the released tunnel";
    }
    fs::remove(kInstall / "fake-kernel.stop-forwarding");
    EXPECT_EQ(observer.Ask("connect"), "ok") << "another client may take it now";
    EXPECT_EQ(observer.Ask("disconnect"), "ok");
  }
}

// The desktop program killed at each step of a TUN connect: no tunnel stays owned by a dead
// process. The program dies at its engine's fault points (test builds) or while the service's
// exit probe is held.
TEST_F(ServiceInNamespace, ReleasesTheTunnelOfAnOwnerKilledAtAnyStepOfItsConnect) {
  struct Case {
    const char* name;
    const char* fault;  // empty: killed during the probe
  };
  const Case cases[] = {
      {"during the service's exit probe", ""},
      {"service connected, before the proxy", "engine-service-connected"},
      {"apply: before the journal", "proxy-apply-before-journal"},
      {"apply: enable value written", "proxy-apply-between-keys"},
      {"apply: half the server written", "proxy-server-half-written"},
      {"right after connected", "engine-connected"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(kInstall / "fake-kernel.pid");
    const bool at_probe = *test.fault == '\0';
    if (at_probe) probe_host_.Hold();
    TestProcess& owner = Client(kInstall, test.fault);
    TestProcess& observer = Client();
    owner.Ask("connect", milliseconds(0));
    if (at_probe) {
      ASSERT_TRUE(probe_host_.WaitForHeldRequest(milliseconds(20000)));
      owner.Signal(SIGKILL);
    }
    const int status = owner.WaitForExit(milliseconds(30000));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the point was not reached";
    probe_host_.Release();

    const auto took = Within(milliseconds(1500), [&] { return Released(observer); });
    ASSERT_TRUE(took) << "still held 1500 ms after the owner died";
    std::cout << "[ released after " << took->count() << " ms ]\n";
    const auto kernel = KernelPid();
    ASSERT_TRUE(kernel) << "the service started its kernel";
    EXPECT_TRUE(Within(milliseconds(3000), [&] { return ProcessGone(*kernel); }));
    EXPECT_FALSE(AdapterPresent());
    EXPECT_EQ(observer.Ask("connect"), "ok") << "another client may take it now";
    EXPECT_EQ(observer.Ask("disconnect"), "ok");
  }
}

TEST_F(ServiceInNamespace, StopsWithTheTunnelAndThenIsUnavailable) {
  TestProcess& owner = Client();
  ASSERT_EQ(owner.Ask("connect"), "ok");
  const auto kernel = KernelPid();
  ASSERT_TRUE(kernel);

  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->WaitForExit(milliseconds(10000)), 0) << "stopped with exit code 0";
  service_.reset();
  EXPECT_TRUE(ProcessGone(*kernel));
  EXPECT_FALSE(AdapterPresent());
  EXPECT_FALSE(fs::exists("/run/yunfan/tun.sock"));

  TestProcess& client = Client();
  EXPECT_EQ(client.Ask("connect"), std::string("tun_service_failed|") + kUnavailable + "|1062");
  EXPECT_EQ(owner.Ask("disconnect"), "ok") << "a stopped service is tolerated";
}

// Runs a copy of the service program with `argument`; its exit status.
int RunServiceProgram(const fs::path& program, const char* argument) {
  TestProcess process(program, {argument}, {});
  const int status = process.WaitForExit(milliseconds(60000));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallationInNamespace, ManagesTheSystemdUnitFromTheInstallFolderOnly) {
  if (!InOwnNamespace()) GTEST_SKIP() << "runs inside the namespace ServiceEndToEnd makes";
  if (!fs::exists(kInstall / "yunfan_service")) PrepareNamespace();

  EXPECT_EQ(RunServiceProgram(kElsewhere / "yunfan_service", "--install"), 5);
  EXPECT_FALSE(fs::exists(kUnitFile)) << "a refused install writes nothing";
  EXPECT_EQ(RunServiceProgram(kElsewhere / "yunfan_service", "--remove"), 5);

  const bool systemd_running = std::getenv(kSystemdRunning) != nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int installed = RunServiceProgram(kInstall / "yunfan_service", "--install");
    // Without systemd as the machine's init nothing can start the unit: the install says so.
    if (!systemd_running) {
      EXPECT_EQ(installed, 1);
    }
    EXPECT_EQ(ReadFile(kUnitFile),
              "# Written by yunfan_service --install and removed by yunfan_service --remove.\n"
              "[Unit]\n"
              "Description=Yunfan TUN (Yunfan virtual network adapter and connection recovery.)\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=\"/opt/yunfan/yunfan_service\"\n"
              "User=root\n"
              "TimeoutStopSec=15\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
    EXPECT_EQ(fs::read_symlink(kUnitLink), kUnitFile) << "enabled: started at boot";
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(RunServiceProgram(kInstall / "yunfan_service", "--remove"), 0);
    EXPECT_FALSE(fs::exists(kUnitFile));
    EXPECT_FALSE(fs::exists(fs::symlink_status(kUnitLink)));
  }
  EXPECT_EQ(RunServiceProgram(kInstall / "yunfan_service", "--Install"), 2)
      << "only the exact switches are known";
}

TEST(ServiceEndToEnd, RunsInAPrivateNamespace) {
  if (std::getenv(kInNamespace) != nullptr) GTEST_SKIP() << "already inside";
  if (::geteuid() != 0) GTEST_SKIP() << "the service runs as root";
  if (std::system("unshare --mount --net true 2>/dev/null") != 0) {
    GTEST_SKIP() << "mount and network namespaces are not available here";
  }
  const std::string systemd =
      fs::exists("/run/systemd/system") ? std::string(kSystemdRunning) + "=1 " : std::string();
  const auto self = fs::read_symlink("/proc/self/exe").string();
  const std::string outer = fs::read_symlink("/proc/self/ns/mnt").string();
  const int status =
      std::system((std::string(kInNamespace) + "='" + outer + "' " + systemd +
                   "unshare --mount --net '" + self + "' --gtest_filter='*InNamespace.*'")
                      .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the output above";
}

}  // namespace
}  // namespace yunfan
