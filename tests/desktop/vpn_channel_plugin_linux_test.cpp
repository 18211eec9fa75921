// The bridge channel's native end through the real in-process messenger, with the real engine
// and the stand-in kernel; and the tray menu of the real main window in each tunnel state.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <chrono>
#include <functional>
#include <optional>

#include "codec/bridge_contract.h"
#include "codec/in_process_messenger.h"
#include "codec/method_channel.h"
#include "desktop/desktop_fixture_linux.h"
#include "desktop/window/main_window.h"
#include "desktop/window/vpn_channel_plugin.h"
#include "engine/runtime/vpn_runtime.h"
#include "support/runtime_result_printer.h"

namespace yunfan {

// Lets GoogleTest print a reply when a comparison fails. It stands outside the unnamed namespace,
// since the lookup by argument type would not find it in there.
inline void PrintTo(const MethodResult& result, std::ostream* out) {
  *out << (result.IsSuccess() ? "success " : result.IsError() ? "error " : "not implemented");
  PrintTo(result.value(), out);
  *out << ' ' << result.error_code() << " '" << result.error_message() << "' ";
  PrintTo(result.error_details(), out);
}

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::kUserProxy;
using testing::TestProfile;

class VpnChannelPluginTest : public testing::DesktopFixture {
 protected:
  // Sends a call as the app does; the reply lands in the returned slot.
  std::shared_ptr<std::optional<MethodResult>> Call(const std::string& method,
                                                    EncodableValue arguments = {}) {
    // Shared with the callback, so the slot outlives whichever side lets go first. It stays empty
    // until the reply comes.
    auto slot = std::make_shared<std::optional<MethodResult>>();
    app_.InvokeMethod(method, std::move(arguments), [slot, this, method](MethodResult result) {
      *slot = std::move(result);
      // Records the order of the replies, not of the calls.
      order_.push_back(method);
    });
    return slot;
  }

  // Delivers on the plug-in's tick until the slot is answered.
  bool TickUntilAnswered(const std::shared_ptr<std::optional<MethodResult>>& slot) {
    // The fixture has no timer, so the test plays the tick itself. qWaitFor handles Qt events
    // between tries and gives up after 30 seconds.
    return QTest::qWaitFor(
        [&] {
          plugin_->DeliverFinished();
          return slot->has_value();
        },
        30000);
  }

  // Asks over the channel without ticking, so the state can be read while a connect is running and
  // its reply is still outstanding.
  EncodableValue State() {
    auto state = Call("getTunnelState");
    (void)QTest::qWaitFor([&] { return state->has_value(); }, 30000);
    return (*state)->value();
  }

  // The order of these members matters: each uses those above it, and destruction runs in reverse,
  // so the plug-in goes before the runtime and the messenger it refers to.
  InProcessMessenger messenger_;
  MethodChannel app_{messenger_.application(), bridge::kVpnChannel};
  std::unique_ptr<VpnRuntime> runtime_ = std::make_unique<VpnRuntime>(EngineMode::kDesktop, [] {
    EngineSettings settings = TestEngineSettings();
    // Whatever this machine has installed, no TUN service serves here.
    settings.tun_endpoint = "/nonexistent/yunfan/tun.sock";
    return settings;
  }());
  // Registering in the initializer puts the plug-in on the channel before a test body makes its
  // first call.
  std::unique_ptr<VpnChannelPlugin> plugin_ = [this] {
    auto plugin = std::make_unique<VpnChannelPlugin>(*runtime_);
    plugin->Register(messenger_.host());
    return plugin;
  }();
  std::vector<std::string> order_;
};

TEST_F(VpnChannelPluginTest, AnswersQuickCallsAtOnce) {
  struct Case {
    const char* method;
    MethodResult expected;
  };
  // Method names match exactly: "connectreality" differs from the real method only in case and is
  // not implemented.
  const Case cases[] = {
      {"prepareVpn", MethodResult::Success(EncodableMap{{"requestedPermission", false}})},
      {"getTunnelState", MethodResult::Success("idle")},
      // Nothing serves the TUN socket on a machine without the service.
      {"getTunServiceAvailable", MethodResult::Success(false)},
      {"startVpn", MethodResult::NotImplemented()},
      {"connectreality", MethodResult::NotImplemented()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.method);
    // The list is an argument none of these methods expects; the answers must not depend on it.
    auto reply = Call(test.method, EncodableList{1});
    // No tick runs here, so these replies cannot depend on DeliverFinished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->has_value(); }, 5000));
    EXPECT_EQ(**reply, test.expected);
  }
  EXPECT_FALSE(plugin_->IsBusy());
}

TEST_F(VpnChannelPluginTest, RunsOneOperationAtATimeAndRepliesWhenItFinishes) {
  // The exit probe waits unanswered, so the connect is surely under way meanwhile.
  probe_host_.Hold();
  auto connect = Call("connectReality", TestProfile());
  // The zero timeout makes each look return at once, which leaves qWaitFor free to handle events
  // between looks.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return probe_host_.WaitForHeldRequest(milliseconds(0)); }, 30000));
  ASSERT_TRUE(plugin_->IsBusy());
  EXPECT_EQ(State(), EncodableValue("connecting")) << "the state answers while connect runs";

  // Both calls are refused while the first runs, and neither is queued: the tunnel is still
  // connected after the release below, until a new disconnect is sent.
  auto second = Call("connectReality", TestProfile());
  auto disconnect = Call("disconnectTunnel");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return second->has_value() && disconnect->has_value(); }, 5000));
  const auto busy = MethodResult::Error("vpn_busy", "A VPN operation is already in progress.");
  EXPECT_EQ(**second, busy);
  EXPECT_EQ(**disconnect, busy);
  EXPECT_FALSE(connect->has_value()) << "the running connect is still under way";

  probe_host_.Release();
  ASSERT_TRUE(TickUntilAnswered(connect));
  EXPECT_EQ(**connect, MethodResult::Success());
  EXPECT_EQ(State(), EncodableValue("connected"));
  // Connecting replaces the user's proxy; the disconnect below must bring back exactly the earlier
  // value.
  EXPECT_NE(Proxy(), kUserProxy);

  auto accepted = Call("disconnectTunnel");
  ASSERT_TRUE(TickUntilAnswered(accepted));
  EXPECT_EQ(**accepted, MethodResult::Success());
  EXPECT_EQ(State(), EncodableValue("idle"));
  EXPECT_EQ(Proxy(), kUserProxy);
}

TEST_F(VpnChannelPluginTest, AnswersAFinishedConnectBeforeStartingTheNextCall) {
  auto connect = Call("connectReality", TestProfile());
  ASSERT_TRUE(QTest::qWaitFor([&] { return plugin_->IsBusy(); }, 5000));
  // Finished on the worker, but not collected: no tick has run. (The engine reports "connected"
  // a moment before its call returns, so the state alone does not say the worker is done.)
  ASSERT_TRUE(QTest::qWaitFor([&] { return plugin_->HasFinished(); }, 30000));
  // Read from the runtime and not through State(), so that no other call reaches the plug-in
  // between the connect and the disconnect.
  EXPECT_EQ(runtime_->State().value, EncodableValue("connected"));
  EXPECT_FALSE(connect->has_value());

  auto disconnect = Call("disconnectTunnel");
  ASSERT_TRUE(TickUntilAnswered(disconnect));
  EXPECT_EQ(**connect, MethodResult::Success());
  EXPECT_EQ(**disconnect, MethodResult::Success()) << "not refused as busy";
  // The connect's reply must also come first, so the app never hears of the disconnect before the
  // connect it ends.
  EXPECT_EQ(order_, (std::vector<std::string>{"connectReality", "disconnectTunnel"}));
}

TEST_F(VpnChannelPluginTest, PassesEngineErrorsThroughWhole) {
  struct Case {
    const char* name;
    EncodableValue arguments;
    std::optional<int> kernel_exits_at_once;  // with this code, in place of the stand-in
    MethodResult expected;
  };
  const Case cases[] = {
      {"no profile",
       {},
       {},
       MethodResult::Error("invalid_reality_config", "Reality config must be a map.", "")},
      {"kernel exits", TestProfile(), 7,
       MethodResult::Error("mihomo_exited", "Mihomo exited during startup.", "7")},
  };
  // The rows share one runtime, so the second connect starts from the error state the first one
  // left. The kernel is chosen anew before each call.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.kernel_exits_at_once) {
      UseInstantExitKernel(*test.kernel_exits_at_once);
    } else {
      UseStandInKernel();
    }
    auto reply = Call("connectReality", test.arguments);
    ASSERT_TRUE(TickUntilAnswered(reply));
    // Code and details must match exactly: exit code 7 arrives as the text "7". The message need
    // only be present, so the wording in the table is not compared.
    EXPECT_EQ((*reply)->error_code(), test.expected.error_code());
    EXPECT_EQ((*reply)->error_details(), test.expected.error_details());
    EXPECT_FALSE((*reply)->error_message().empty());
    // A connect refused for its arguments, before any profile is used, also leaves the tunnel in
    // the error state.
    EXPECT_EQ(State(), EncodableValue("error"));
  }
}

TEST_F(VpnChannelPluginTest, AsksTheAppToConnectOnlyWhenIdle) {
  int tray_connects = 0;
  // The test takes the app's place on the channel and counts only requests that carry no
  // arguments.
  app_.SetMethodCallHandler([&](MethodCall call, MethodReply) {
    if (call.method == "trayConnect" && call.arguments.IsNull()) ++tray_connects;
  });

  auto connect = Call("connectReality", TestProfile());
  ASSERT_TRUE(QTest::qWaitFor([&] { return plugin_->IsBusy(); }, 5000));
  plugin_->RequestTrayConnect();
  ASSERT_TRUE(TickUntilAnswered(connect));
  // The request made during the connect is dropped, not kept for later.
  EXPECT_EQ(tray_connects, 0);

  // No disconnect came in between, so what permits this request is that no operation is running,
  // not that the tunnel state is "idle".
  plugin_->RequestTrayConnect();
  EXPECT_TRUE(QTest::qWaitFor([&] { return tray_connects == 1; }, 5000));
}

TEST_F(VpnChannelPluginTest, DestroyingItWaitsForTheRunningOperation) {
  auto connect = Call("connectReality", TestProfile());
  ASSERT_TRUE(QTest::qWaitFor([&] { return plugin_->IsBusy(); }, 5000));
  plugin_.reset();
  // Read straight after the reset, with no wait: the destructor lets the connect run to its end
  // instead of cutting it short. The runtime is a separate member and is still alive here.
  EXPECT_EQ(runtime_->State().value, EncodableValue("connected"));
}

class TrayMenuTest : public testing::DesktopFixture {};

// The fields follow the order in which the entries are read from the menu; the defaulted
// comparison lets EXPECT_EQ check all four at once.
struct Entries {
  bool open, connect, disconnect, exit;
  friend bool operator==(const Entries&, const Entries&) = default;
};

TEST_F(TrayMenuTest, EnablesEntriesByTunnelStateAndActivity) {
  MainWindow window(TestEngineSettings());
  MethodChannel app(window.application_messenger(), bridge::kVpnChannel);
  std::optional<MethodResult> reply;
  // Clears the old reply first, so that a later wait cannot take it for the new one, and returns
  // once the plug-in is busy. A failed ASSERT leaves only this lambda, not the test.
  const auto connect = [&] {
    reply.reset();
    app.InvokeMethod("connectReality", TestProfile(), [&](MethodResult result) { reply = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.plugin().IsBusy(); }, 5000));
  };
  // Refreshes the menu by hand, so the result shows the state at this moment and does not hang on
  // when the window last updated it.
  const auto entries = [&] {
    window.RefreshTrayMenu();
    TrayMenu& menu = window.tray_menu();
    return Entries{menu.open().isEnabled(), menu.connect().isEnabled(),
                   menu.disconnect().isEnabled(), menu.exit().isEnabled()};
  };

  EXPECT_EQ(entries(), (Entries{true, true, true, true})) << "idle";

  // Without a listener the connect stays pending long enough to read the menu, then fails, which
  // gives the error state checked next.
  SetKernelSwitches("no_listen=1\n");  // stays connecting for the listener wait
  connect();
  EXPECT_EQ(entries(), (Entries{true, false, false, true})) << "connecting";
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return reply.has_value(); }, 30000));  // the window's own tick delivers
  EXPECT_EQ(entries(), (Entries{true, true, true, true})) << "error";

  // The switch must be replaced before the second connect, or the kernel would again not listen.
  SetKernelSwitches("");
  connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 30000));
  ASSERT_TRUE(reply->IsSuccess()) << reply->error_code() << " " << reply->error_message();
  EXPECT_EQ(entries(), (Entries{true, false, true, true})) << "connected";

  // No wait follows, so the disconnect must be complete when trigger returns, with the menu back
  // to idle and the user's proxy restored.
  window.tray_menu().disconnect().trigger();
  EXPECT_EQ(entries(), (Entries{true, true, true, true})) << "idle after the tray's disconnect";
  EXPECT_EQ(Proxy(), kUserProxy);
}

}  // namespace
}  // namespace yunfan
