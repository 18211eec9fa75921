// The desktop program's answer on "vpn_client/vpn": whether its start found the user's proxy
// left pointing at a run that ended without disconnecting.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <filesystem>

#include "codec/bridge_contract.h"
#include "codec/method_channel.h"
#include "desktop/desktop_fixture_linux.h"
#include "desktop/window/main_window.h"
#include "desktop/window/tunnel_recovery_channel.h"
#include "engine/platform/file_journal_storage.h"
#include "engine/platform/user_proxy_settings.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/proxy/system_proxy_controller.h"

namespace yunfan {
namespace {

class TunnelRecoveryChannelTest : public testing::DesktopFixture {
 protected:
  // Asks the window's desktop side as the app's splash does.
  static MethodResult Ask(MainWindow& window, const std::string& method) {
    const MethodChannel channel(window.application_messenger(), bridge::kRecoveryChannel);
    std::optional<MethodResult> answer;
    channel.InvokeMethod(method, {}, [&](MethodResult result) { answer = std::move(result); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    return answer.value_or(MethodResult::Error("no_answer"));
  }
};

TEST_F(TunnelRecoveryChannelTest, ReportsAProxyLeftBehindOnceAndOnlyThen) {
  {
    MainWindow window(TestEngineSettings());
    EXPECT_EQ(Ask(window, "getTunnelRecoveryRequired"), MethodResult::Success(false));
    EXPECT_TRUE(Ask(window, "somethingElse").IsNotImplemented());
  }

  // A run that applied the proxy and died before restoring it leaves its journal behind.
  {
    auto settings = CreateUserProxySettings();
    FileJournalStorage journal(ProxyJournalPath());
    SystemProxyController proxy(*settings, journal);
    ASSERT_TRUE(proxy.Apply(17997).ok);
  }
  ASSERT_TRUE(std::filesystem::exists(ProxyJournalPath()));
  {
    MainWindow window(TestEngineSettings());
    // The engine put the user's proxy back at start; the app still learns that it had to.
    EXPECT_FALSE(std::filesystem::exists(ProxyJournalPath()));
    EXPECT_EQ(Ask(window, "getTunnelRecoveryRequired"), MethodResult::Success(true));
  }
  MainWindow next(TestEngineSettings());
  EXPECT_EQ(Ask(next, "getTunnelRecoveryRequired"), MethodResult::Success(false));
}

}  // namespace
}  // namespace yunfan
