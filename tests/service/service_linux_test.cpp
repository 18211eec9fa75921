// The TUN service end to end on Linux: the service's test build runs as root from a private
// /opt/yunfan with the stand-in kernel as its Mihomo, inside a mount and network namespace of
// its own (so /run/yunfan, /var/lib/yunfan-tun, the adapter "Yunfan" and the routes are the
// test's alone), under the limits its systemd unit sets as far as a namespace can apply them,
// and desktop engines in "tun" capture talk to it as separate client processes of other
// accounts. The real polkitd decides on a private system bus, where the test plays logind: one
// local session, active, of the desktop user, whose client processes sit in its cgroup.

#include <gio/gio.h>
#include <net/if.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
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
    "TUN service is unavailable. Install it with \"sudo /opt/yunfan/yunfan_service --install\".";
const fs::path kInstall = "/opt/yunfan";
const fs::path kElsewhere = "/opt/elsewhere";
// The service's kernel keeps its home (switches, pid file, cache) in the service data folder.
const fs::path kKernelHome = "/var/lib/yunfan-tun/kernel";
const fs::path kSystemBus = "/run/test-system-bus";
const fs::path kPolicyFile = "/usr/share/polkit-1/actions/org.yunfan.tun.policy";
const fs::path kProbeCa = "/opt/probe-ca.pem";  // readable by the service under its limits
constexpr char kNotAuthorized[] =
    "Only the user of the active local session may use the TUN service.";
// The desktop user of the one local session; any account that is not root and not nobody.
constexpr uid_t kDesktopUser = 4242;
constexpr uid_t kNobody = 65534;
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
  for (const char* folder :
       {"/opt", "/run", "/var/lib", "/etc/systemd/system", "/usr/share/polkit-1/actions"}) {
    ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", 0, "mode=0755"), 0) << folder;
  }
  fs::copy_file(POLKIT_POLICY_SOURCE, kPolicyFile);
  fs::copy_file(ProbeHost::ca_file(), kProbeCa);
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

// A message bus standing in for the system bus, on which the test plays logind and the real
// polkitd (which runs as its own account "polkitd") answers. Like the system bus it lets every
// account connect.
class PrivateSystemBus {
 public:
  PrivateSystemBus() : daemon_(StartDaemon()) {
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
    StartPolkit();
  }
  ~PrivateSystemBus() {
    polkit_.reset();
    if (connection_ != nullptr) g_object_unref(connection_);
  }

  bool ready() const { return owns_logind_ && PolkitAnswers(); }
  std::string address() const { return "unix:path=" + kSystemBus.string(); }

  void PrepareForSleep(bool starting) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", starting), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // The real polkitd, as the system starts it; it reads the actions folder of this namespace.
  void StartPolkit() {
    polkit_ = std::make_unique<TestProcess>(
        "/usr/lib/polkit-1/polkitd", std::vector<std::string>{"--no-debug"},
        std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", address()}});
    Within(milliseconds(10000), [this] { return PolkitAnswers(); });
  }
  void StopPolkit() {
    polkit_.reset();
    Within(milliseconds(5000), [this] { return !PolkitAnswers(); });
  }

 private:
  static TestProcess StartDaemon() {
    std::ofstream(kSystemBus.string() + ".conf")
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)"
        << kSystemBus.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    return TestProcess(
        "/usr/bin/dbus-daemon",
        {"--nofork", "--print-address=1", "--config-file=" + kSystemBus.string() + ".conf"}, {});
  }

  bool PolkitAnswers() const {
    if (connection_ == nullptr) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.PolicyKit1"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  TestProcess daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  bool owns_logind_ = false;
  std::unique_ptr<TestProcess> polkit_;
};

// The one local session as logind publishes it (state files under /run/systemd) and the cgroup
// its processes run in, which is how polkit finds a process's session. Its cgroups are made in
// the machine's hierarchies under a name of this test process's own and removed at the end.
class LocalSession {
 public:
  explicit LocalSession(uid_t user) : user_(user), id_("yf" + std::to_string(::getpid())) {
    for (const char* folder : {"users", "sessions", "seats", "machines"}) {
      fs::create_directories(fs::path("/run/systemd") / folder);
    }
    SetActive(true);
    for (const char* hierarchy :
         {"/sys/fs/cgroup/unified", "/sys/fs/cgroup/systemd", "/sys/fs/cgroup"}) {
      if (!fs::exists(fs::path(hierarchy) / "cgroup.procs")) continue;
      const fs::path scope = fs::path(hierarchy) / "user.slice" /
                             ("user-" + std::to_string(user_) + ".slice") /
                             ("session-" + id_ + ".scope");
      std::error_code error;
      fs::create_directories(scope, error);
      if (!error) scopes_.push_back(scope);
    }
  }
  ~LocalSession() {
    for (const auto& scope : scopes_) {
      // Its processes are gone by now (killed with their TestProcess); empty groups go.
      Within(milliseconds(3000), [&] { return ::rmdir(scope.c_str()) == 0 || errno == ENOENT; });
      ::rmdir(scope.parent_path().c_str());
      ::rmdir(scope.parent_path().parent_path().c_str());
    }
  }

  bool ready() const { return !scopes_.empty(); }

  void Join(pid_t pid) {
    for (const auto& scope : scopes_) std::ofstream(scope / "cgroup.procs") << pid << "\n";
  }

  // An inactive session is one whose user switched away (the seat shows none or another):
  // polkit must then refuse its processes.
  void SetActive(bool active) {
    const std::string uid = std::to_string(user_);
    const std::string state = active ? "active" : "online";
    std::ofstream(fs::path("/run/systemd/sessions") / id_)
        << "UID=" << uid << "\nUSER=desktop\nACTIVE=" << (active ? 1 : 0) << "\nSTATE=" << state
        << "\nREMOTE=0\nTYPE=x11\nCLASS=user\nSEAT=seat0\nSCOPE=session-" << id_ << ".scope\n";
    std::ofstream(fs::path("/run/systemd/users") / uid)
        << "NAME=desktop\nSTATE=" << state << "\nDISPLAY=" << id_ << "\nSESSIONS=" << id_
        << "\nONLINE_SESSIONS=" << id_ << "\nACTIVE_SESSIONS=" << (active ? id_ : "") << "\n";
    std::ofstream("/run/systemd/seats/seat0")
        << "IS_SEAT0=1\nCAN_MULTI_SESSION=1\n"
        << (active ? "ACTIVE=" + id_ + "\nACTIVE_UID=" + uid + "\n" : "") << "SESSIONS=" << id_
        << "\nUIDS=" << uid << "\n";
  }

 private:
  uid_t user_;
  std::string id_;
  std::vector<fs::path> scopes_;
};

// The service as its systemd unit runs it, as far as a namespace can apply the unit's settings:
// a mount namespace of its own in which everything is read-only but its data folder and its
// socket folder, the users' homes and /tmp empty; umask 0077; no new privileges; only the
// capabilities the unit's bounding set keeps. (The system call and address family filters
// need systemd.)
const char kHardenedStart[] = R"(set -e
mount --bind /run/yunfan /run/yunfan
mount --bind /var/lib/yunfan-tun /var/lib/yunfan-tun
mount -t tmpfs -o mode=0755 tmpfs /home
mount -t tmpfs -o mode=0700 tmpfs /root
mount -t tmpfs -o mode=1777 tmpfs /tmp
for point in $(awk '{print $5}' /proc/self/mountinfo); do
  case "$point" in
    /proc*|/sys*|/dev*|/run/yunfan|/var/lib/yunfan-tun) ;;
    *) mount -o remount,bind,ro "$point" ;;
  esac
done
umask 0077
exec setpriv --no-new-privs \
  --bounding-set -all,+net_admin,+net_raw,+net_bind_service,+sys_ptrace \
  /opt/yunfan/yunfan_service
)";

class ServiceInNamespace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!InOwnNamespace()) return;
    PrepareNamespace();
    bus_ = new PrivateSystemBus;
    session_ = new LocalSession(kDesktopUser);
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    if (!InOwnNamespace()) GTEST_SKIP() << "runs inside the namespace ServiceEndToEnd makes";
    ASSERT_TRUE(probe_host_.running()) << "openssl could not make the test certificates";
    ASSERT_TRUE(bus_->ready()) << "the private system bus or polkitd did not start";
    ASSERT_TRUE(session_->ready()) << "no cgroup hierarchy to place the session in";
    // The folders the unit's StateDirectory= and RuntimeDirectory= make.
    for (const fs::path& folder : {fs::path("/var/lib/yunfan-tun"), kKernelHome}) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all);
    }
    fs::create_directories("/run/yunfan");
    SetKernelSwitches("");
    for (const char* left_over :
         {"fake-kernel.pid", "fake-kernel.stop-forwarding", "started-test", "started-run"}) {
      fs::remove(kKernelHome / left_over);
    }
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
        "/usr/bin/unshare", std::vector<std::string>{"--mount", "sh", "-c", kHardenedStart},
        std::map<std::string, std::string>{
            {"YUNFAN_PROBE_HOST", ProbeHost::kHost},
            {"YUNFAN_TEST_PROBE_CA_FILE", kProbeCa.string()},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus_->address()},
        });
    ASSERT_EQ(service_->ReadLine(milliseconds(10000)), "yunfan_service: running");
    ASSERT_TRUE(Within(milliseconds(5000), [] { return fs::exists("/run/yunfan/tun.sock"); }));
  }

  void SetKernelSwitches(const std::string& extra) {
    std::ofstream(kKernelHome / "fake-kernel.conf")
        << "redirect_port=" << probe_host_.port() << "\ntun_device=1\n"
        << extra;
  }

  // A desktop program of its own: its own proxy settings and journal, run by `user`; the desktop
  // user's run in the local session. `fault` names the engine's fault point where it kills
  // itself (test builds).
  TestProcess& Client(const fs::path& folder = kInstall, const std::string& fault = "",
                      uid_t user = kDesktopUser,
                      std::map<std::string, std::string> environment = {}) {
    const fs::path home = "/run/client-" + std::to_string(clients_.size());
    fs::remove_all(home);  // an earlier test's client of another account may have made it
    fs::create_directories(home);
    EXPECT_EQ(::chown(home.c_str(), user, user), 0);
    environment.insert({
        {"HOME", home.string()},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
    });
    if (!fault.empty()) environment["YUNFAN_FAULT_POINT"] = fault;
    clients_.push_back(std::make_unique<TestProcess>(
        folder / "yunfan_client", std::vector<std::string>{}, environment, user));
    if (user == kDesktopUser) session_->Join(clients_.back()->pid());
    return *clients_.back();
  }

  static std::optional<pid_t> KernelPid() {
    const auto text = ReadFile(kKernelHome / "fake-kernel.pid");
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
  }

  // Whether the kernel was run at all, even only to test its configuration.
  static bool KernelEverRan() {
    return fs::exists(kKernelHome / "started-test") || fs::exists(kKernelHome / "started-run");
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
  static LocalSession* session_;
  ProbeHost probe_host_;
  std::unique_ptr<TestProcess> service_;
  std::vector<std::unique_ptr<TestProcess>> clients_;
};

PrivateSystemBus* ServiceInNamespace::bus_ = nullptr;
LocalSession* ServiceInNamespace::session_ = nullptr;

TEST_F(ServiceInNamespace, ConnectsOneOwnerAndRefusesOtherAccounts) {
  TestProcess& owner = Client();
  ASSERT_EQ(owner.Ask("connect"), "ok");
  EXPECT_EQ(owner.Ask("state"), "connected");
  const std::string port = KernelPort();
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(owner.Ask("proxy"), "http=127.0.0.1:" + port + ";https=127.0.0.1:" + port)
      << "the desktop points its proxy at the service's kernel";
  EXPECT_TRUE(AdapterPresent());
  EXPECT_EQ(probe_host_.requests(), 1) << "the service proved the exit once";

  // Another account that polkit allows too (root, here) may not touch this account's tunnel.
  TestProcess& other_account = Client(kInstall, "", /*user=*/0);
  EXPECT_EQ(other_account.Ask("connect"),
            std::string("tun_service_failed|") + kOwnedMessage + "|170");
  EXPECT_EQ(other_account.Ask("status").substr(0, 6), "170 2 ") << "not even a status for others";
  EXPECT_EQ(other_account.Ask("release").substr(0, 6), "170 2 ");

  // The tunnel is the account's: its next client (as after a restart) sees and ends it.
  TestProcess& same_account = Client();
  EXPECT_EQ(same_account.Ask("status"), "0 2 " + port);
  EXPECT_EQ(same_account.Ask("release"), "0 0 " + port);
  EXPECT_TRUE(Within(milliseconds(3000), [] { return !AdapterPresent(); }));
  EXPECT_TRUE(Within(milliseconds(5000), [&] { return owner.Ask("state") == "idle"; }));
  EXPECT_EQ(other_account.Ask("connect"), "ok") << "the tunnel is free again";
  EXPECT_EQ(other_account.Ask("disconnect"), "ok");
}

// Who may drive the tunnel is decided by polkit for the calling process, not by the program it
// runs: every caller below runs the installed client, and only the active session's user gets
// a tunnel. Refused callers get a reply that says why, and no kernel is ever started for them.
TEST_F(ServiceInNamespace, ServesOnlyTheActiveLocalSessionsUser) {
  fs::create_directories("/run/attacker");
  ASSERT_EQ(::chown("/run/attacker", kNobody, kNobody), 0);
  const std::string refused = std::string("tun_not_authorized|") + kNotAuthorized + "|1314";
  struct Case {
    const char* name;
    uid_t user;
    std::map<std::string, std::string> environment;
    bool session_active;
    std::string answer;
  };
  const Case cases[] = {
      {"the active session's user", kDesktopUser, {}, true, "ok"},
      {"another account (nobody)", kNobody, {}, true, refused},
      {"another account with its own account service",
       kNobody,
       {{"YUNFAN_ACCOUNT_BASE_URL", "http://127.0.0.1:9/"}},
       true,
       refused},
      {"another account's code preloaded into the client",
       kNobody,
       {{"LD_PRELOAD", TUN_PRELOAD_PROBE_PATH},
        {"YUNFAN_PRELOAD_MARK", "/run/attacker/preloaded"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
       true,
       refused},
      {"the session's user after switching away", kDesktopUser, {}, false, refused},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(kKernelHome / "started-test");
    fs::remove(kKernelHome / "started-run");
    session_->SetActive(test.session_active);
    TestProcess& client = Client(kInstall, "", test.user, test.environment);
    EXPECT_EQ(client.Ask("connect"), test.answer);
    EXPECT_EQ(KernelEverRan(), test.answer == "ok");
    EXPECT_EQ(AdapterPresent(), test.answer == "ok");
    if (test.environment.contains("LD_PRELOAD")) {
      EXPECT_EQ(ReadFile("/run/attacker/preloaded"), "loaded\n") << "the attacker's code ran";
    }
    if (test.answer == "ok") {
      EXPECT_EQ(client.Ask("disconnect"), "ok");
    }
  }
  session_->SetActive(true);
}

TEST_F(ServiceInNamespace, RefusesEveryoneWhenPolkitDoesNotAnswer) {
  bus_->StopPolkit();
  TestProcess& client = Client();
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = client.Ask("connect");
  const auto took = std::chrono::steady_clock::now() - started;
  bus_->StartPolkit();
  EXPECT_EQ(answer,
            "tun_authority_unavailable|The system's authorization service (polkit) did not "
            "answer; the TUN service refuses everyone until it does.|1068");
  EXPECT_FALSE(KernelEverRan());
  EXPECT_LT(took, std::chrono::seconds(5)) << "the service's wait for polkit has a bound";
  EXPECT_EQ(client.Ask("connect"), "ok") << "served again once polkit answers";
  EXPECT_EQ(client.Ask("disconnect"), "ok");
}

// A local process that keeps connections to the service open without a word (here as another
// account, re-opening each one the service drops) delays others by a short bound at most.
TEST_F(ServiceInNamespace, ServesClientsWhileAnotherProcessHogsTheSocket) {
  const pid_t hog = ::fork();
  ASSERT_GE(hog, 0);
  if (hog == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/run/yunfan/tun.sock");
    int held[2] = {-1, -1};
    while (true) {
      for (int& socket_fd : held) {
        char byte = 0;
        if (socket_fd >= 0) {
          const ssize_t count = ::recv(socket_fd, &byte, 1, MSG_DONTWAIT);
          if (count > 0 || (count < 0 && errno == EAGAIN)) continue;  // still held
          ::close(socket_fd);
        }
        socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
      }
      ::usleep(1000);
    }
  }
  std::this_thread::sleep_for(milliseconds(300));  // the hog is in place
  TestProcess& client = Client();
  EXPECT_EQ(client.Ask("connect"), "ok");
  EXPECT_EQ(client.Ask("state"), "connected");
  EXPECT_EQ(client.Ask("disconnect"), "ok");
  ::kill(hog, SIGKILL);
  ::waitpid(hog, nullptr, 0);
}

// Root runs no kernel that another account could have replaced, and nothing at all then.
TEST_F(ServiceInNamespace, RefusesKernelFilesOthersCouldChange) {
  const fs::path kernel = kInstall / "mihomo";
  const fs::path real = kInstall / "mihomo.real";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::function<void()> undo;
  };
  const Case cases[] = {
      {"group-writable kernel",
       [&] { fs::permissions(kernel, fs::perms::group_write, fs::perm_options::add); },
       [&] { fs::permissions(kernel, fs::perms::group_write, fs::perm_options::remove); }},
      {"kernel behind a symbolic link",
       [&] {
         fs::rename(kernel, real);
         fs::create_symlink(real, kernel);
       },
       [&] {
         fs::remove(kernel);
         fs::rename(real, kernel);
       }},
      {"kernel owned by another account",
       [&] { ASSERT_EQ(::chown(kernel.c_str(), kNobody, 0), 0); },
       [&] { ASSERT_EQ(::chown(kernel.c_str(), 0, 0), 0); }},
      {"install folder others may write to",
       [&] { fs::permissions(kInstall, fs::perms::others_write, fs::perm_options::add); },
       [&] { fs::permissions(kInstall, fs::perms::others_write, fs::perm_options::remove); }},
      {"geo database others may write to",
       [&] {
         fs::permissions(kInstall / "geosite.dat", fs::perms::others_write, fs::perm_options::add);
       },
       [&] {
         fs::permissions(kInstall / "geosite.dat", fs::perms::others_write,
                         fs::perm_options::remove);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(kKernelHome / "started-test");
    fs::remove(kKernelHome / "started-run");
    test.plant();
    const std::string answer = Client().Ask("connect");
    test.undo();
    EXPECT_EQ(answer.rfind("tun_kernel_untrusted|Mihomo was not started: /opt/", 0), 0u) << answer;
    EXPECT_NE(answer.find("|577"), std::string::npos) << answer;
    EXPECT_FALSE(KernelEverRan()) << "nothing was run";
    EXPECT_FALSE(AdapterPresent());
  }
  TestProcess& client = Client();
  EXPECT_EQ(client.Ask("connect"), "ok") << "the restored files are run";
  EXPECT_EQ(client.Ask("disconnect"), "ok");
}

TEST_F(ServiceInNamespace, RefusesWhatItMustNotRun) {
  struct Case {
    const char* name;
    fs::path client_folder;
    const char* kernel;  // installed as the kernel for this case
    const char* answer_prefix;
    bool kernel_started;
  };
  // The stand-in's own "exit_after_start" switch is no substitute for a kernel that exits at once:
  // under the sanitizers it may take longer to load than the launch's start-up grace on a busy
  // machine, and is then seen as never listening.
  const Case cases[] = {
      {"client from another folder", kElsewhere, FAKE_KERNEL_PATH,
       "tun_service_failed|TUN service is unavailable. Install it with \"sudo "
       "/opt/yunfan/yunfan_service --install\".|5",
       false},
      {"kernel exits at once", kInstall, EXIT_AT_ONCE_KERNEL_PATH, "tun_service_failed|", true},
  };
  const auto install_kernel = [](const char* program) {
    fs::remove(kInstall / "mihomo");  // not overwritten in place: it may still be running
    fs::copy_file(program, kInstall / "mihomo");
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(kKernelHome / "fake-kernel.pid");
    install_kernel(test.kernel);
    TestProcess& client = Client(test.client_folder);
    const std::string answer = client.Ask("connect");
    install_kernel(FAKE_KERNEL_PATH);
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
    fs::remove(kKernelHome / "fake-kernel.stop-forwarding");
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
        std::ofstream(kKernelHome / "fake-kernel.stop-forwarding") << "1";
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
    fs::remove(kKernelHome / "fake-kernel.stop-forwarding");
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
    fs::remove(kKernelHome / "fake-kernel.pid");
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

// The overall exposure systemd-analyze gives the unit file, or -1 when it gives none.
double ExposureOf(const fs::path& unit) {
  const std::string output = "/run/exposure.txt";
  const std::string command =
      "systemd-analyze security --offline=true '" + unit.string() + "' > " + output + " 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  const std::string text = ReadFile(output);
  const std::string marker = "Overall exposure level for yunfan-tun.service: ";
  const auto found = text.find(marker);
  return found == std::string::npos ? -1 : std::stod(text.substr(found + marker.size()));
}

TEST(InstallationInNamespace, ManagesTheHardenedUnitAndThePolkitActionFromTheInstallFolderOnly) {
  if (!InOwnNamespace()) GTEST_SKIP() << "runs inside the namespace ServiceEndToEnd makes";
  if (!fs::exists(kInstall / "yunfan_service")) PrepareNamespace();
  fs::remove(kPolicyFile);

  EXPECT_EQ(RunServiceProgram(kElsewhere / "yunfan_service", "--install"), 5);
  EXPECT_FALSE(fs::exists(kUnitFile)) << "a refused install writes nothing";
  EXPECT_EQ(RunServiceProgram(kElsewhere / "yunfan_service", "--remove"), 5);

  // Root would run this kernel: a planted one stops the install before anything is written.
  fs::permissions(kInstall / "mihomo", fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(RunServiceProgram(kInstall / "yunfan_service", "--install"), 77);
  fs::permissions(kInstall / "mihomo", fs::perms::others_write, fs::perm_options::remove);
  EXPECT_FALSE(fs::exists(kUnitFile));
  EXPECT_FALSE(fs::exists(kPolicyFile));

  const bool systemd_running = std::getenv(kSystemdRunning) != nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int installed = RunServiceProgram(kInstall / "yunfan_service", "--install");
    // Without systemd as the machine's init nothing can start the unit: the install says so.
    if (!systemd_running) {
      EXPECT_EQ(installed, 1);
    }
    const std::string unit = ReadFile(kUnitFile);
    EXPECT_EQ(unit.substr(0, unit.find("CapabilityBoundingSet=")),
              "# Written by yunfan_service --install and removed by yunfan_service --remove.\n"
              "[Unit]\n"
              "Description=Yunfan TUN (Yunfan virtual network adapter and connection recovery.)\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=\"/opt/yunfan/yunfan_service\"\n"
              "User=root\n"
              "TimeoutStopSec=15\n");
    EXPECT_NE(unit.find("\n[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_EQ(fs::read_symlink(kUnitLink), kUnitFile) << "enabled: started at boot";
    EXPECT_EQ(ReadFile(kPolicyFile), ReadFile(POLKIT_POLICY_SOURCE)) << "the action polkit reads";
    EXPECT_EQ(fs::status(kPolicyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
  }
  const double exposure = ExposureOf(kUnitFile);
  std::cout << "[ systemd-analyze security exposure of the unit: " << exposure << " ]\n";
  EXPECT_GE(exposure, 0.0) << ReadFile("/run/exposure.txt");
  EXPECT_LE(exposure, 4.0) << ReadFile("/run/exposure.txt");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(RunServiceProgram(kInstall / "yunfan_service", "--remove"), 0);
    EXPECT_FALSE(fs::exists(kUnitFile));
    EXPECT_FALSE(fs::exists(fs::symlink_status(kUnitLink)));
    EXPECT_FALSE(fs::exists(kPolicyFile));
  }
  EXPECT_EQ(RunServiceProgram(kInstall / "yunfan_service", "--Install"), 2)
      << "only the exact switches are known";
  fs::copy_file(POLKIT_POLICY_SOURCE, kPolicyFile);  // as the other tests found it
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
