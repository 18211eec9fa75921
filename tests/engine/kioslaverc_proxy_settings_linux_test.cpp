/*
 * Checks that connecting and disconnecting changes KDE's kioslaverc and the GNOME-style values
 * together and gives both back as the user had them. Apply records the earlier state in a journal
 * and points both at the local port; Restore reads the journal, undoes what is still ours and
 * removes it. The fixture redirects the configuration folder, the desktop name and the session bus
 * through environment variables, with a fake for the GNOME side and a real file for KDE's. Many
 * tests restore through a new controller, as a restarted program would, so the journal is all it
 * has to go on. One test adds a private D-Bus daemon to count the signals sent to KDE
 * applications.
 */
#include "engine/proxy/kioslaverc_proxy_settings_linux.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "engine/platform/file_journal_storage.h"
#include "engine/proxy/proxy_journal.h"
#include "engine/proxy/system_proxy_controller.h"
#include "fake_user_proxy_settings.h"
#include "proxy_result_printer.h"
#include "support/scoped_environment_linux.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// The proxy is off but a server is still stored, so a restore that merely switched the proxy off
// would lose the server and fail the comparison.
const ProxyValues kGnomeUser = {
    .proxy_enable = 0, .proxy_server = "corp-proxy:3128", .auto_config_url = std::nullopt};

// A user's own kioslaverc, with what KDE's settings module and the user keep beside the keys.
struct UserFile {
  // Shown in the trace of a failing round.
  const char* name;
  std::optional<std::string> text;  // nullopt: there is no file
};

// The first entry holds what a careless rewrite would drop: other groups, a comment, a localized
// key and blank lines. The last has no file, so restoring it means deleting the one Apply made.
const UserFile kUserFiles[] = {
    {"manual with NoProxyFor",
     "[Cache]\nCacheSize=5120\n\n"
     "[Proxy Settings]\n"
     "# kept by hand\n"
     "NoProxyFor=.corp,10.0.0.0/8\n"
     "NoProxyFor[de]=lokal\n"
     "ProxyType=1\n"
     "httpProxy=http://proxy.corp 3128\n"
     "httpsProxy=http://proxy.corp 3128\n"
     "\n[UserAgent]\nSendUserAgent=true\n"},
    {"PAC", "[Proxy Settings]\nProxy Config Script=http://wpad.corp/proxy.pac\nProxyType=2\n"},
    {"none", "[Proxy Settings]\nProxyType=0\n"},
    {"no file", std::nullopt},
};

class KioslavercProxy : public ::testing::Test {
 protected:
  KioslavercProxy() {
    environment_.Set("XDG_CONFIG_HOME", (home_.path() / "config").string());
    environment_.Set("XDG_CURRENT_DESKTOP", "KDE");
    // GIO looks for a bus at XDG_RUNTIME_DIR/bus when no address is set, so both variables must
    // change to keep the tests off the real session.
    environment_.Set("XDG_RUNTIME_DIR", (home_.path() / "run").string());
    environment_.Unset("DBUS_SESSION_BUS_ADDRESS");
    settings_.values = kGnomeUser;
  }

  std::filesystem::path file() const { return home_.path() / "config" / "kioslaverc"; }

  // Read in binary so that comparisons are byte for byte. A missing file gives nullopt, which
  // differs from an empty one.
  std::optional<std::string> FileText() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void PutFile(const std::optional<std::string>& text) {
    // Removing first also drops a file left by the previous round; a path that does not exist is
    // no error here.
    std::filesystem::remove(file());
    if (!text) return;
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << *text;
  }

  // Compares the proxy keys with those for port 7890, the port the tests apply, and ignores the
  // rest of the file. A failed read counts as not ours.
  bool FileIsOurs() {
    const auto keys = plasma_.Read();
    return keys && SamePlasmaProxyValues(*keys, PlasmaProxyKeysFor(7890));
  }

  // Each call gives a controller with no memory of earlier ones but with the same settings, file
  // and journal underneath.
  SystemProxyController Controller() {
    return SystemProxyController(settings_, journal_, &plasma_);
  }

  // Declared first because journal_ takes its path from it, and destroyed last, after the
  // variables that point into it have been put back.
  TemporaryDirectory home_;
  ScopedEnvironment environment_;
  FakeUserProxySettings settings_;
  // Built before the constructor body sets the variables, and tests change the desktop name later
  // still, so they count on it reading the environment at the time of use.
  KioslavercProxySettings plasma_;
  FileJournalStorage journal_{home_.path() / "data" / "proxy.snapshot"};
};

TEST_F(KioslavercProxy, ConnectPointsKdeAtUsAndDisconnectGivesTheFileBackByteForByte) {
  for (const UserFile& user : kUserFiles) {
    // Four user files, each restored by the controller that applied and by a new one, make eight
    // rounds.
    for (const bool fresh_restorer : {false, true}) {
      SCOPED_TRACE(::testing::Message() << user.name << (fresh_restorer ? ", fresh restorer" : ""));
      PutFile(user.text);
      settings_.values = kGnomeUser;
      SystemProxyController controller = Controller();
      ASSERT_EQ(controller.Apply(7890), ProxyResult::Success());
      EXPECT_TRUE(FileIsOurs()) << FileText().value_or("no file");
      EXPECT_EQ(settings_.values.proxy_enable, 1u);

      SystemProxyController restorer = Controller();
      EXPECT_EQ((fresh_restorer ? restorer : controller).Restore(), ProxyResult::Success());
      // For the "no file" entry both sides are nullopt: an empty file left behind would fail.
      EXPECT_EQ(FileText(), user.text);
      EXPECT_EQ(settings_.values, kGnomeUser);
      EXPECT_FALSE(std::filesystem::exists(journal_.path()));
    }
  }
}

// The two sets are judged apart. A set the user changed after Apply stays as it is now, while the
// other still goes back to its state before Apply.
TEST_F(KioslavercProxy, EachSetOfSettingsKeepsTheUsersOwnChange) {
  struct Case {
    const char* name;
    bool change_kde;
    bool change_gnome;
  };
  const std::string changed_kde = "[Proxy Settings]\nProxyType=0\n";
  const ProxyValues changed_gnome = {0, std::nullopt, std::nullopt};
  for (const Case& test : {Case{"KDE changed", true, false}, Case{"GNOME changed", false, true},
                           Case{"both changed", true, true}}) {
    SCOPED_TRACE(test.name);
    PutFile(kUserFiles[0].text);
    settings_.values = kGnomeUser;
    // Apply and Restore run in separate temporary controllers, so what to undo can come only from
    // the journal.
    ASSERT_TRUE(Controller().Apply(7890).ok);
    if (test.change_kde) PutFile(changed_kde);
    if (test.change_gnome) settings_.values = changed_gnome;

    // With both changed there is nothing left to undo, yet this is a success and the journal still
    // goes away.
    EXPECT_EQ(Controller().Restore(), ProxyResult::Success());
    EXPECT_EQ(FileText(), test.change_kde ? changed_kde : kUserFiles[0].text);
    EXPECT_EQ(settings_.values, test.change_gnome ? changed_gnome : kGnomeUser);
    EXPECT_FALSE(std::filesystem::exists(journal_.path()));
  }
}

// Here KDE's file no longer holds our values although the journal lists it. That must not stop the
// GNOME values from being restored.
TEST_F(KioslavercProxy, ARestoreCutShortAfterKdeIsFinishedNextTime) {
  PutFile(kUserFiles[1].text);
  ASSERT_TRUE(Controller().Apply(7890).ok);
  // What a crash leaves once KDE's keys are back but GNOME's are not yet.
  PutFile(kUserFiles[1].text);
  EXPECT_EQ(Controller().Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values, kGnomeUser);
  EXPECT_EQ(FileText(), kUserFiles[1].text);
}

TEST_F(KioslavercProxy, OutsidePlasmaTheFileIsNotTouchedAndTheJournalStaysVersionTwo) {
  // The variable is a colon-separated list, and neither of its entries is KDE.
  environment_.Set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  PutFile(kUserFiles[2].text);
  SystemProxyController controller = Controller();
  ASSERT_TRUE(controller.Apply(7890).ok);
  EXPECT_EQ(FileText(), kUserFiles[2].text);
  // Three characters are the version digit with its CR and LF, so a longer number that starts with
  // 2 would not match.
  EXPECT_EQ(journal_.Read(kMaxProxyJournalSize).contents.substr(0, 3), "2\r\n");
  EXPECT_TRUE(controller.Restore().ok);
}

TEST_F(KioslavercProxy, AJournalWrittenBeforePlasmaSupportStillRestores) {
  PutFile(kUserFiles[2].text);
  std::filesystem::create_directories(journal_.path().parent_path());
  // After the version and the port come the saved values, each led by 1 for present or 0 for
  // absent: enable 0, server corp-proxy:3128 and no script, which is kGnomeUser. The last line is
  // the server string that was applied.
  std::ofstream(journal_.path(), std::ios::binary)
      << "2\r\n7890\r\n1 0\r\n1 \"corp-proxy:3128\"\r\n0 \"\"\r\n\"" << ProxyServerString(7890)
      << "\"\r\n";
  // The state Apply would have left. It has to match the journal's last line, or Restore would
  // take the values for the user's own change.
  settings_.values = {1, ProxyServerString(7890), std::nullopt};
  EXPECT_EQ(Controller().Restore(), ProxyResult::Success());
  EXPECT_EQ(settings_.values, kGnomeUser);
  EXPECT_EQ(FileText(), kUserFiles[2].text);
}

TEST_F(KioslavercProxy, AFileThatCannotBeReplacedRollsTheApplyBack) {
  PutFile(kUserFiles[2].text);
  // Even root cannot open a folder for writing.
  std::filesystem::create_directories(file().string() + ".tmp");
  EXPECT_EQ(Controller().Apply(7890),
            ProxyResult::Failure("proxy_apply_failed", "Unable to apply Windows proxy."));
  // KDE's half failed, so the GNOME half must be undone and the journal removed; nothing stays
  // half applied.
  EXPECT_EQ(settings_.values, kGnomeUser);
  EXPECT_EQ(FileText(), kUserFiles[2].text);
  EXPECT_FALSE(std::filesystem::exists(journal_.path()));
}

// Renaming a new file over the link would turn it into a plain file and cut it off from the
// dotfiles folder, so the write has to reach the link's target.
TEST_F(KioslavercProxy, ALinkedFileStaysALink) {
  const auto dotfiles = home_.path() / "dotfiles";
  std::filesystem::create_directories(dotfiles);
  std::ofstream(dotfiles / "kioslaverc", std::ios::binary) << *kUserFiles[2].text;
  std::filesystem::create_directories(file().parent_path());
  std::filesystem::create_symlink(dotfiles / "kioslaverc", file());
  SystemProxyController controller = Controller();
  ASSERT_TRUE(controller.Apply(7890).ok);
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_TRUE(FileIsOurs());
  ASSERT_TRUE(controller.Restore().ok);
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  // Opening the path follows the link, so this compares the contents of the file in dotfiles.
  EXPECT_EQ(FileText(), kUserFiles[2].text);
}

// A private session bus and a listener on it for KIO's reparse signal.
class PrivateBus {
 public:
  // The daemon prints its address on descriptor 1, which is the pipe read here, and --nofork keeps
  // it the very process that daemon_ can end. Each failure returns early with the later members
  // still null or empty, which the destructor allows for.
  PrivateBus() {
    daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, "dbus-daemon", "--session",
                               "--nofork", "--print-address=1", nullptr);
    if (daemon_ == nullptr) return;
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    if (line == nullptr) return;
    address_ = line;
    g_free(line);
    listener_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (listener_ == nullptr) return;
    // Any sender matches. The callback gets a bare pointer to this object, so the object must stay
    // at its address while it is subscribed.
    g_dbus_connection_signal_subscribe(
        listener_, nullptr, "org.kde.KIO.Scheduler", "reparseSlaveConfiguration", "/KIO/Scheduler",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PrivateBus::OnSignal, this, nullptr);
    // A round trip after the subscription: the bus has its match rule before anyone emits.
    GVariant* id = g_dbus_connection_call_sync(
        listener_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (id != nullptr) g_variant_unref(id);
  }
  ~PrivateBus() {
    if (listener_ != nullptr) g_object_unref(listener_);
    if (daemon_ != nullptr) {
      // Ended by force and then waited for, so no daemon outlives the test.
      g_subprocess_force_exit(daemon_);
      g_subprocess_wait(daemon_, nullptr, nullptr);
      g_object_unref(daemon_);
    }
  }

  const std::string& address() const { return address_; }

  // Waits up to `timeout` for the signals so far to add up to `count`.
  int WaitForSignals(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (signals_.size() < static_cast<std::size_t>(count) &&
           std::chrono::steady_clock::now() < deadline) {
      // GIO delivers signals only while the main context is iterated. A blocking call could sit
      // past the deadline when nothing arrives, so this polls and sleeps 2 ms between rounds.
      g_main_context_iteration(nullptr, /*may_block=*/FALSE);
      g_usleep(2000);
    }
    // The total since the start, which can be below or above `count`; callers compare it
    // themselves.
    return static_cast<int>(signals_.size());
  }
  const std::vector<std::string>& arguments() const { return signals_; }

 private:
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer self) {
    const gchar* argument = "(not a string)";
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
      // "&s" borrows the text from the variant, so it is copied into signals_ before the callback
      // returns.
      g_variant_get(parameters, "(&s)", &argument);
    }
    static_cast<PrivateBus*>(self)->signals_.emplace_back(argument);
  }

  GSubprocess* daemon_ = nullptr;
  GDBusConnection* listener_ = nullptr;
  std::string address_;
  std::vector<std::string> signals_;
};

TEST_F(KioslavercProxy, TellsKdeApplicationsToReparseOnApplyAndRestore) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  // The fixture removed the address, so it is set here before the first Apply needs a bus.
  environment_.Set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  PutFile(kUserFiles[0].text);
  SystemProxyController controller = Controller();

  ASSERT_TRUE(controller.Apply(7890).ok);
  EXPECT_EQ(bus.WaitForSignals(1), 1);
  ASSERT_TRUE(controller.Restore().ok);
  // The count is cumulative: one signal from Apply and one more from Restore.
  EXPECT_EQ(bus.WaitForSignals(2), 2);
  EXPECT_EQ(bus.arguments(), (std::vector<std::string>{"", ""}));

  // Outside Plasma nothing of KDE's changes, so nobody is told.
  environment_.Set("XDG_CURRENT_DESKTOP", "GNOME");
  ASSERT_TRUE(controller.Apply(7890).ok);
  ASSERT_TRUE(controller.Restore().ok);
  // Asks for a third signal that should not come, so the whole 300 ms pass before the total of 2
  // is accepted.
  EXPECT_EQ(bus.WaitForSignals(3, std::chrono::milliseconds(300)), 2);
}

}  // namespace
}  // namespace yunfan
