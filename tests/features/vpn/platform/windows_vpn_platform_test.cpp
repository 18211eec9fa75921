// The application side of the bridge over the real in-process messenger, against a scripted
// native end, with the real secure store.

#include "features/vpn/platform/windows_vpn_platform.h"
#include "codec/bridge_contract.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "codec/in_process_messenger.h"
#include "core/errors/platform_exception.h"
#include "core/utils/event_loop_waits.h"
#include "features/vpn/domain/reality_config.h"
#include "support/failing_secure_store.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using Handler = std::function<MethodResult(const MethodCall&)>;

// Without an argument flow stays empty, which the platform must treat as absent when it builds the
// map for connectReality.
RealityConfig Profile(QString flow = {}) {
  RealityConfig::Fields fields;
  fields.address = QStringLiteral("hk1.example.net");
  fields.port = 443;
  fields.uuid = QStringLiteral("0f8e6c58-3a1c-4d5e-9b7a-2c4d6e8f0a1b");
  fields.flow = std::move(flow);
  fields.sni = QStringLiteral("www.example.com");
  fields.publicKey = QStringLiteral("jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0");
  return RealityConfig(fields);
}

// What a platform call raised, as a platform error.
std::optional<PlatformException> RaisedPlatformError(QCoro::Task<void> task) {
  // Rethrowing is the way to sort a stored exception by its type. A task that succeeds and one
  // that raises another type both give nullopt, so ASSERT_TRUE on the result fails in either case.
  try {
    if (const auto error = AwaitError(std::move(task))) std::rethrow_exception(error);
  } catch (const PlatformException& error) {
    return error;
  } catch (...) {
  }
  return std::nullopt;
}

// platform_ sits on the application end of messenger_ and native_ on the host end. A test sets
// handler_, directly or through AnswerState, calls the platform, and then checks the outcome, the
// calls kept in calls_ or the texts left in keychain.
class WindowsVpnPlatformTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    native_.SetMethodCallHandler([this](MethodCall call, MethodReply reply) {
      calls_.push_back(call);
      // Calling an empty std::function would throw, so a test that has set no handler gets "not
      // implemented" as the answer.
      reply.Send(handler_ ? handler_(call) : MethodResult::NotImplemented());
    });
    // Each test gets a new platform, which matters because an instance keeps the modes it has read
    // from the store.
    platform_ = createDefaultVpnPlatform(messenger_.application(), keychain);
  }

  // The text is captured by value since the handler is called long after this method has returned.
  // Methods other than getTunnelState succeed with no value, so a connect passes too.
  void AnswerState(std::string state) {
    handler_ = [state](const MethodCall& call) {
      if (call.method == "getTunnelState") return MethodResult::Success(EncodableValue(state));
      return MethodResult::Success();
    };
  }

  InProcessMessenger messenger_;
  MethodChannel native_{messenger_.host(), bridge::kVpnChannel};
  Handler handler_;
  std::vector<MethodCall> calls_;
  std::shared_ptr<WindowsVpnPlatform> platform_;
};

TEST_F(WindowsVpnPlatformTest, ReadsThePermissionFlagFromTheFirstPresentMember) {
  struct Case {
    const char* name;
    EncodableValue answer;
    bool requested;
  };
  // A member that is present ends the search even when it is false: false followed by true gives
  // false. Null does not count as present, so null followed by true gives true. The text "true" is
  // not a boolean and reads as false, as does an answer that is no map.
  const Case cases[] = {
      {"the desktop program's answer", EncodableMap{{"requestedPermission", false}}, false},
      {"snake case only", EncodableMap{{"needs_permission", true}}, true},
      {"first present decides",
       EncodableMap{{"requestedPermission", false}, {"needsPermission", true}}, false},
      {"null is skipped", EncodableMap{{"requestedPermission", nullptr}, {"needsPermission", true}},
       true},
      {"only boolean true counts", EncodableMap{{"requested_permission", "true"}}, false},
      {"no map", EncodableValue(), false},
  };
  for (const Case& c : cases) {
    // Holds c by reference, which works because the call is awaited within the same pass and the
    // next pass installs a new handler.
    handler_ = [&](const MethodCall&) { return MethodResult::Success(c.answer); };
    const auto result = AwaitOutcome(platform_->prepareVpn());
    // Must stop the test here, since value is dereferenced on the next line.
    ASSERT_FALSE(result.error) << c.name;
    EXPECT_EQ(result.value->requestedPermission, c.requested) << c.name;
  }
}

TEST_F(WindowsVpnPlatformTest, MapsNativeStatesAndRefusesUnknownOnes) {
  const std::pair<EncodableValue, TunnelState> known[] = {
      {"idle", TunnelState::idle},           {"connecting", TunnelState::connecting},
      {"connected", TunnelState::connected}, {"disconnecting", TunnelState::disconnecting},
      {"error", TunnelState::error},
  };
  for (const auto& [text, state] : known) {
    handler_ = [&](const MethodCall&) { return MethodResult::Success(text); };
    EXPECT_EQ(AwaitOutcome(platform_->getTunnelState()).value, std::optional(state));
  }
  // issuingConfig is a TunnelState the controller shows for its own step, yet it is refused when
  // it comes from the native side. Matching is case-sensitive, and an answer without a value is
  // named "null" in the message.
  const std::pair<EncodableValue, const char*> unknown[] = {
      {"issuingConfig", "Unsupported tunnel state: issuingConfig"},
      {"Connected", "Unsupported tunnel state: Connected"},
      {EncodableValue(), "Unsupported tunnel state: null"},
  };
  for (const auto& [text, message] : unknown) {
    handler_ = [&](const MethodCall&) { return MethodResult::Success(text); };
    // getTunnelState() yields a value while RaisedPlatformError takes a task without one, so this
    // coroutine awaits it, drops the value and lets the exception through. The platform is passed
    // as a parameter because parameters are copied into the coroutine's frame and live as long as
    // the task.
    const auto error = RaisedPlatformError(
        [](auto platform) -> QCoro::Task<void> { co_await platform->getTunnelState(); }(platform_));
    ASSERT_TRUE(error) << message;
    EXPECT_EQ(error->code(), QStringLiteral("invalid_tunnel_state"));
    EXPECT_EQ(error->message(), std::optional(QString::fromUtf8(message)));
  }
}

TEST_F(WindowsVpnPlatformTest, PassesNativeErrorsOnUnchanged) {
  handler_ = [](const MethodCall&) {
    return MethodResult::Error("vpn_busy", "A VPN operation is already in progress.");
  };
  auto error = RaisedPlatformError(platform_->disconnectTunnel());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), QStringLiteral("vpn_busy"));
  EXPECT_EQ(error->message(),
            std::optional(QStringLiteral("A VPN operation is already in progress.")));
  // Details the native side did not send stay absent and do not turn into an empty string.
  EXPECT_EQ(error->details(), std::nullopt);

  handler_ = [](const MethodCall&) {
    return MethodResult::Error("mihomo_exited", "Mihomo exited immediately after startup.", "7");
  };
  error = RaisedPlatformError(platform_->connectTunnel(Profile()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->details(), std::optional(QStringLiteral("7")));
}

TEST_F(WindowsVpnPlatformTest, SendsTheProfileWithTheStoredModesReadOnce) {
  // Only the exact texts count: an upper-case "GLOBAL" reads as smart.
  ASSERT_TRUE(AwaitWithin(
      keychain->write(QStringLiteral("windows_routing_mode"), QStringLiteral("GLOBAL"))));
  ASSERT_TRUE(
      AwaitWithin(keychain->write(QStringLiteral("windows_capture_mode"), QStringLiteral("tun"))));
  // Both modes have to be in the store before this first connect, because that is when the
  // platform reads them.
  AnswerState("connected");
  ASSERT_FALSE(AwaitError(platform_->connectTunnel(Profile())));
  // The connect sends connectReality alone; it neither prepares nor asks for the state first.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].method, "connectReality");
  // Refers into calls_. The next connect appends to that vector and may move its elements, so this
  // map is read only before that.
  const auto& map = calls_[0].arguments.Get<EncodableMap>();
  // An empty flow is left out of the map altogether, not sent as an empty text.
  EXPECT_EQ(map.count(EncodableValue("flow")), 0u);
  EXPECT_EQ(map.at(EncodableValue("port")), EncodableValue(443));
  EXPECT_EQ(map.at(EncodableValue("routing_mode")), EncodableValue("smart"));
  EXPECT_EQ(map.at(EncodableValue("capture_mode")), EncodableValue("tun"));

  // Later changes of the store are not read again by this instance.
  ASSERT_TRUE(AwaitWithin(
      keychain->write(QStringLiteral("windows_routing_mode"), QStringLiteral("global"))));
  ASSERT_FALSE(AwaitError(platform_->connectTunnel(Profile(QStringLiteral("xtls-rprx-vision")))));
  const auto& second = calls_.back().arguments.Get<EncodableMap>();
  // The store now holds "global", which would count if it were read, so "smart" shows that the
  // first reading is still in use.
  EXPECT_EQ(second.at(EncodableValue("routing_mode")), EncodableValue("smart"));
  EXPECT_EQ(second.at(EncodableValue("flow")), EncodableValue("xtls-rprx-vision"));
}

TEST_F(WindowsVpnPlatformTest, ChangesAModeOnlyWhileNoTunnelIsUp) {
  // In these states the change is refused before anything is touched: the mode in memory stays
  // systemProxy and the store gets no entry.
  for (const char* state : {"connecting", "connected", "disconnecting"}) {
    AnswerState(state);
    const auto error = RaisedPlatformError(platform_->setCaptureMode(WindowsCaptureMode::tun));
    ASSERT_TRUE(error) << state;
    EXPECT_EQ(error->code(), QStringLiteral("disconnect_required"));
    EXPECT_EQ(error->message(), std::optional(QStringLiteral("请先断开当前连接。")));
    EXPECT_EQ(platform_->captureMode(), WindowsCaptureMode::systemProxy);
    EXPECT_EQ(AwaitValue(keychain->read(QStringLiteral("windows_capture_mode"))), std::nullopt);
  }
  // A tunnel in the error state counts as down. The second pass sets the mode that is already set,
  // and that must succeed as well.
  for (const char* state : {"idle", "error"}) {
    AnswerState(state);
    ASSERT_FALSE(AwaitError(platform_->setRoutingMode(MihomoRoutingMode::global))) << state;
  }
  AnswerState("idle");
  ASSERT_FALSE(AwaitError(platform_->setCaptureMode(WindowsCaptureMode::tun)));
  EXPECT_EQ(platform_->routingMode(), MihomoRoutingMode::global);
  EXPECT_EQ(platform_->captureMode(), WindowsCaptureMode::tun);
  // The new mode must reach the store as well as memory. "tun" is the same text that the connect
  // test above stores to select that capture mode.
  EXPECT_EQ(AwaitValue(keychain->read(QStringLiteral("windows_routing_mode"))),
            std::optional(QStringLiteral("global")));
  EXPECT_EQ(AwaitValue(keychain->read(QStringLiteral("windows_capture_mode"))),
            std::optional(QStringLiteral("tun")));
}

TEST_F(WindowsVpnPlatformTest, KeepsTheDefaultsWhenTheStoreFails) {
  auto store = std::make_shared<FailingSecureStore>();
  // With a stored "global" that cannot be read, "smart" can only be the default. Over an empty
  // store the check would prove nothing about failed reads.
  store->values.insert(QStringLiteral("windows_routing_mode"), QStringLiteral("global"));
  store->failReads = true;
  auto platform = createDefaultVpnPlatform(messenger_.application(), store);
  // Failed reads must not keep loadPreferences() from finishing.
  EXPECT_TRUE(AwaitWithin(platform->loadPreferences()));
  EXPECT_EQ(platform->routingMode(), MihomoRoutingMode::smart);

  // A failed write leaves the mode as it was and reaches the caller.
  store->failReads = false;
  store->failWrites = true;
  AnswerState("idle");
  // The error reaches the caller, and the mode must not run ahead of the store: otherwise this
  // instance would use global while nothing had been saved.
  EXPECT_TRUE(AwaitError(platform->setRoutingMode(MihomoRoutingMode::global)));
  EXPECT_EQ(platform->routingMode(), MihomoRoutingMode::smart);
}

TEST_F(WindowsVpnPlatformTest, RunsTheTrayHandlerUntilItIsRemoved) {
  int runs = 0;
  // The handler counts in a local variable, so it must not run after the test has ended; it is
  // removed further down.
  platform_->setTrayConnectHandler([&runs]() -> QCoro::Task<void> {
    ++runs;
    co_return;
  });
  std::optional<MethodResult> answer;
  native_.InvokeMethod("trayConnect", {}, [&](MethodResult result) { answer = result; });
  // The reply comes through the event loop, so the wait sleeps in short steps to let it run, and
  // AwaitWithin sets the limit. The lambda captures by reference and is a temporary of this
  // expression, so it lives until the wait is over.
  ASSERT_TRUE(AwaitWithin([&]() -> QCoro::Task<void> {
    while (!answer) co_await sleepFor(std::chrono::milliseconds(5));
  }()));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(answer->IsSuccess());

  // An empty function removes the handler. The native side then gets "not implemented", which it
  // can tell apart from a handler that ran.
  platform_->setTrayConnectHandler({});
  // Without the reset the first answer would still be there, and the next wait would end before
  // the second reply arrived.
  answer.reset();
  native_.InvokeMethod("trayConnect", {}, [&](MethodResult result) { answer = result; });
  ASSERT_TRUE(AwaitWithin([&]() -> QCoro::Task<void> {
    while (!answer) co_await sleepFor(std::chrono::milliseconds(5));
  }()));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(answer->IsNotImplemented());
}

}  // namespace
}  // namespace yunfan::testing
