// The tests' keyfile GSettings backend beside GLib's main loop, as the in-process flow and product
// tests use it: the engine writes from its worker thread while Qt runs GLib's loop.

#include <glib.h>

#include <atomic>
#include <thread>

#include "desktop/desktop_fixture_linux.h"

namespace yunfan::testing {
namespace {

class KeyfileSettingsTest : public DesktopFixture {};

TEST_F(KeyfileSettingsTest, WritesFromAWorkerReadBackWhileGLibsLoopRuns) {
  std::atomic<bool> done = false;
  std::atomic<int> lost = 0;
  std::thread worker([&] {
    GSettingsProxySettings settings;
    for (int round = 0; round < 300; ++round) {
      const std::string server = "http=host-" + std::to_string(round) + ":8080";
      if (!settings.WriteText(ProxyTextSetting::kProxyServer, server) ||
          !settings.WriteProxyEnable(round % 3) ||
          settings.ReadText(ProxyTextSetting::kProxyServer) != server) {
        ++lost;
      }
    }
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, /*may_block=*/FALSE);
  worker.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(Proxy().server, "http=host-299:8080");
}

}  // namespace
}  // namespace yunfan::testing
