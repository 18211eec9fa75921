#pragma once

// One private home per test process for the desktop tests: HOME, XDG folders, the keyfile
// GSettings backend (created once for the whole process) and the
// stand-in kernel where the engine looks for it, with the user's own proxy settings in place.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "codec/encodable_value.h"
#include "desktop/program_process_linux.h"
#include "engine/platform/file_journal_storage.h"
#include "engine/proxy/gsettings_proxy_settings_linux.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/proxy/system_proxy_controller.h"
#include "engine/runtime/engine_settings.h"
#include "fixtures/instant_exit_kernel_linux.h"
#include "fixtures/keyfile_settings_linux.h"
#include "fixtures/probe_host_linux.h"
#include "fixtures/sample_profile.h"
#include "support/temporary_directory.h"

namespace yunfan::testing {

struct ProxyValues {
  std::optional<std::uint32_t> enable;
  std::optional<std::string> server;
  std::optional<std::string> auto_config;
  friend bool operator==(const ProxyValues&, const ProxyValues&) = default;
  friend void PrintTo(const ProxyValues& values, std::ostream* out) {
    *out << (values.enable ? std::to_string(*values.enable) : "absent") << " / "
         << values.server.value_or("absent") << " / " << values.auto_config.value_or("absent");
  }
};

// The programs the tests start use GSettings' keyfile backend too, and reload its file whenever
// GLib's main loop runs, which could race with their engine's writes (see
// UseKeyfileSettingsBackendOffTheMainLoop, which only this process can use). Qt's event loop
// leaves GLib's alone in them; set before main, so this process's application matches.
inline const bool kQtWithoutGlib = (::setenv("QT_NO_GLIB", "1", 1), true);

inline const ProxyValues kUserProxy = {2, "http=proxy.corp:8080", "http://wpad.corp/proxy.pac"};

inline EncodableValue TestProfile() {
  return SampleProfileMap();
}

class DesktopFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (home_ != nullptr) return;
    home_ = new TemporaryDirectory;  // lives as long as the process
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    UseKeyfileSettingsBackendOffTheMainLoop();
    ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_->path() / "run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("YUNFAN_PROBE_HOST", ProbeHost::kHost, 1);
    ::setenv("YUNFAN_TEST_PROBE_CA", ProbeHost::ca_file().c_str(), 1);
    // The secure store finds no session bus and answers at once instead of starting one.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::filesystem::create_directories(home_->path() / "run");
    std::filesystem::permissions(home_->path() / "run", std::filesystem::perms::owner_all);
  }

  void SetUp() override {
    ASSERT_TRUE(probe_host_.running()) << "openssl could not make the test certificates";
    std::filesystem::remove_all(home_->path() / "data");
    std::filesystem::create_directories(kernel_home());
    UseStandInKernel();
    std::ofstream(kernel_home() / "geoip.dat") << "geo";
    std::ofstream(kernel_home() / "geosite.dat") << "geo";
    SetKernelSwitches("");

    ASSERT_TRUE(settings_.CanReadAndWrite()) << "the GNOME proxy schema is not installed";
    ASSERT_TRUE(settings_.WriteProxyEnable(*kUserProxy.enable));
    ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kProxyServer, *kUserProxy.server));
    ASSERT_TRUE(settings_.WriteText(ProxyTextSetting::kAutoConfigUrl, *kUserProxy.auto_config));
  }

  // Extra "key=value" lines for the stand-in kernel besides its redirect to the probe host.
  void SetKernelSwitches(const std::string& lines) {
    std::ofstream(kernel_home() / "fake-kernel.conf")
        << "redirect_port=" << probe_host_.port() << "\n"
        << lines;
  }

  // The stand-in kernel, whose switches SetKernelSwitches sets.
  static void UseStandInKernel() {
    std::filesystem::remove(kernel_home() / "mihomo");
    std::filesystem::copy_file(FAKE_KERNEL_PATH, kernel_home() / "mihomo");
  }

  // A kernel that exits with `exit_code` right after it starts. The stand-in's own
  // "exit_after_start" switch is no substitute: under the sanitizers it may take longer to load
  // than the launch's start-up grace on a busy machine, and is then seen as never listening.
  static void UseInstantExitKernel(int exit_code) {
    InstallInstantExitKernel(kernel_home() / "mihomo", exit_code);
  }

  static const std::filesystem::path& home() { return home_->path(); }
  static std::filesystem::path kernel_home() { return home() / "data" / "Yunfan" / "bin"; }
  static std::filesystem::path runtime_folder() { return home() / "data" / "Yunfan" / "runtime"; }
  static std::filesystem::path control_socket() {
    return home() / "run" / "yunfan" / "client.sock";
  }

  static EngineSettings TestEngineSettings() {
    EngineSettings settings = EngineSettings::Defaults();
    settings.probe_extra_ca_file = ProbeHost::ca_file().string();
    return settings;
  }

  // As a fresh process reads them, whoever changed them.
  static ProxyValues Proxy() {
    ProgramProcess reader(PROXY_READER_PATH, {});
    const auto next = [&]() -> std::optional<std::string> {
      auto line = reader.ReadLine(std::chrono::seconds(10));
      return line == "absent" ? std::nullopt : line;
    };
    ProxyValues values;
    if (const auto enable = next()) values.enable = static_cast<std::uint32_t>(std::stoul(*enable));
    values.server = next();
    values.auto_config = next();
    return values;
  }

  // Points the proxy at a dead local port as a crashed run would leave it, journal included.
  void LeaveProxyBehind() {
    FileJournalStorage journal(ProxyJournalPath());
    SystemProxyController controller(settings_, journal);
    ASSERT_TRUE(controller.Apply(17997).ok);
    ASSERT_EQ(Proxy().enable, 1u);
  }

  static inline TemporaryDirectory* home_ = nullptr;
  ProbeHost probe_host_;
  GSettingsProxySettings settings_;
};

}  // namespace yunfan::testing
