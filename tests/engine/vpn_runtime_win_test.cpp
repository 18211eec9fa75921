// The engine's connect failures up to the kernel's start, under Wine with the stand-in kernel as
// a real child in its job. Wine reports no owner for listening sockets, so nothing past the
// listener wait can be shown here; the Linux suite covers those steps.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "engine/platform/handles_win.h"
#include "engine/runtime/vpn_runtime.h"
#include "fake_user_proxy_settings.h"
#include "fixtures/sample_profile.h"
#include "process_wait.h"
#include "support/runtime_result_printer.h"
#include "support/scoped_local_app_data_win.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::ProcessEnds;
using testing::ScopedLocalAppData;
using testing::TemporaryDirectory;

const ProxyValues kUserProxy = {0, "corp:3128", "http://wpad.corp/proxy.pac"};

EncodableValue Profile() {
  return SampleProfileMap();
}

// A per-user data folder with the stand-in kernel and its geo files, named by LOCALAPPDATA.
class KernelHome {
 public:
  KernelHome() {
    local_app_data_.Set(data_.path());
    std::filesystem::create_directories(bin());
    std::filesystem::copy_file(FAKE_KERNEL_PATH, bin() / "mihomo.exe");
    std::ofstream(bin() / "geoip.dat") << "geo";
    std::ofstream(bin() / "geosite.dat") << "geo";
  }

  std::filesystem::path bin() const { return data_.path() / "Yunfan" / "bin"; }
  std::filesystem::path config_file() const {
    return data_.path() / "Yunfan" / "runtime" / "mihomo.yaml";
  }
  std::optional<DWORD> KernelPid() const {
    std::ifstream file(bin() / "fake-kernel.pid");
    DWORD pid = 0;
    if (!(file >> pid)) return std::nullopt;
    return pid;
  }

 private:
  TemporaryDirectory data_;
  ScopedLocalAppData local_app_data_;
};

TEST(VpnRuntimeUnderWine, LeavesNothingBehindWhenTheKernelFails) {
  struct Case {
    const char* name;
    const char* removed_file;
    const char* kernel_switch;
    const char* code;
    const char* details;
  };
  const Case cases[] = {
      {"kernel missing", "mihomo.exe", nullptr, "mihomo_missing", ""},
      {"geo files missing", "geoip.dat", nullptr, "mihomo_geo_missing", ""},
      {"config rejected", nullptr, "test_exit=1", "mihomo_config_invalid", "1"},
      {"config test hangs", nullptr, "test_hang=1", "mihomo_config_check_timeout", ""},
      // A process start under Wine alone can outlast the 250 ms start-up grace on a busy machine,
      // so the kernel here exits only after it: the listener wait notices. The Linux suite shows
      // an exit within the grace with a kernel that starts in a millisecond.
      {"kernel exits after start-up", nullptr, "exit_later=7", "mihomo_listener_unavailable", ""},
      {"no listener", nullptr, "no_listen=1", "mihomo_listener_unavailable", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    KernelHome home;
    if (test.removed_file != nullptr) std::filesystem::remove(home.bin() / test.removed_file);
    if (test.kernel_switch != nullptr) {
      std::ofstream(home.bin() / "fake-kernel.conf") << test.kernel_switch << '\n';
    }
    auto settings = std::make_unique<FakeUserProxySettings>();
    settings->values = kUserProxy;
    FakeUserProxySettings* proxy = settings.get();
    VpnRuntime runtime(EngineMode::kDesktop, EngineSettings{"probe.test", "", ""},
                       std::move(settings));
    const EncodableValue profile = Profile();

    const RuntimeResult result = runtime.Connect(&profile);
    EXPECT_EQ(result.code, test.code);
    EXPECT_EQ(result.details, test.details);
    EXPECT_EQ(runtime.State(), RuntimeResult::Success("error"));
    EXPECT_EQ(proxy->values, kUserProxy);
    if (const auto kernel = home.KernelPid()) {
      EXPECT_TRUE(ProcessEnds(*kernel));
    }
    EXPECT_EQ(runtime.Disconnect(), RuntimeResult::Success());
    EXPECT_FALSE(std::filesystem::exists(home.config_file()));
  }
}

}  // namespace
}  // namespace yunfan
