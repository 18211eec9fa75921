// The controller against a loopback account service and a scripted native end over the real
// messenger, with the real secure store for the installation identifier.

#include "features/vpn/domain/vpn_controller.h"
#include "codec/bridge_contract.h"

#include <gtest/gtest.h>

#include <functional>

#include "codec/in_process_messenger.h"
#include "core/device/installation_identity.h"
#include "features/vpn/data/vpn_repository.h"
#include "features/vpn/platform/windows_vpn_platform.h"
#include "support/scripted_http_server.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using Answer = ScriptedHttpServer::Answer;

constexpr char kConfigIssuePath[] = "/api/v1/config/issue";
// A complete config for the cases that must get past the config step. Its members sit under "data"
// and "config"; there is no flow member.
constexpr char kIssuedReply[] =
    R"({"data":{"peer_id":"peer-7","config":{"address":"hk1.example.net","port":443,)"
    R"("uuid":"0f8e6c58-3a1c-4d5e-9b7a-2c4d6e8f0a1b","sni":"www.example.com",)"
    R"("public_key":"jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"}}})";

// The controller runs between two scripted ends: server_ answers its HTTP requests, and the
// handler on native_ answers what its platform sends through messenger_. Results are read back
// from three records: methods_ holds the native calls in order, and states_ and messages_ hold
// what the controller showed at each changed signal.
class VpnControllerTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    // A failed assertion ends SetUp here, and GoogleTest then skips the test body, so no test runs
    // with a null controller_.
    ASSERT_FALSE(server_.baseUrl().isEmpty());
    repository_ = std::make_unique<VpnRepository>(server_.baseUrl());
    identity_ = std::make_unique<InstallationIdentity>(keychain);
    // Plays a small tunnel whose state is nativeState_: connectReality moves it to
    // reportAfterConnect_, disconnectTunnel moves it back to idle, and getTunnelState reads it.
    // The name is recorded before the answer is chosen, so refused calls show up in methods_ too.
    native_.SetMethodCallHandler([this](MethodCall call, MethodReply reply) {
      methods_.push_back(call.method);
      if (call.method == "getTunnelState") {
        reply.Success(EncodableValue(nativeState_));
        return;
      }
      // Has to come before the line that moves nativeState_: a connect answered with an error must
      // leave the tunnel state as it was.
      if (call.method == "connectReality" && connectError_) {
        reply.Send(*connectError_);
        return;
      }
      if (call.method == "connectReality") nativeState_ = reportAfterConnect_;
      if (call.method == "disconnectTunnel") nativeState_ = "idle";
      reply.Success(call.method == "prepareVpn"
                        ? EncodableValue(EncodableMap{{"requestedPermission", false}})
                        : EncodableValue());
    });
    controller_ = std::make_shared<VpnController>(
        QStringLiteral("access-1"), QStringLiteral("HK"),
        createDefaultVpnPlatform(messenger_.application(), keychain), QStringLiteral("香港"),
        *repository_, *identity_);
    // Both vectors grow together, so the same index in states_ and messages_ belongs to the same
    // notification. Only the controller made here is connected; one that a test puts in its place
    // is not recorded.
    QObject::connect(controller_.get(), &VpnController::changed, [this] {
      states_.push_back(controller_->state().tunnelState());
      messages_.push_back(controller_->state().message());
    });
  }

  // A failed assertion in here returns from this helper only, and the calling test goes on. How
  // the connect turned out is read from the controller's state afterwards.
  void Connect() { ASSERT_TRUE(AwaitWithin(controller_->connect())); }

  ScriptedHttpServer server_;
  std::unique_ptr<VpnRepository> repository_;
  std::unique_ptr<InstallationIdentity> identity_;
  InProcessMessenger messenger_;
  // Initialised from messenger_, so it must stay declared below it. Members are destroyed in
  // reverse order, which also takes controller_ down before the messenger, repository and identity
  // it was built on.
  MethodChannel native_{messenger_.host(), bridge::kVpnChannel};
  std::string nativeState_ = "idle";
  // Lets a test have connectReality succeed while the state read afterwards says something else.
  std::string reportAfterConnect_ = "connected";
  std::optional<MethodResult> connectError_;
  std::vector<std::string> methods_;
  std::shared_ptr<VpnController> controller_;
  std::vector<TunnelState> states_;
  std::vector<QString> messages_;
};

TEST_F(VpnControllerTest, ConnectsStepByStepAndDisconnects) {
  EXPECT_EQ(controller_->state().message(), QStringLiteral("Ready to connect to 香港."));
  server_.script("POST", kConfigIssuePath, Answer{200, kIssuedReply});
  Connect();
  // Comparing the whole vector fixes the order and also rules out a repeated notification:
  // permission, config, connect and result report exactly once each.
  EXPECT_EQ(states_, (std::vector{TunnelState::requestingPermission, TunnelState::issuingConfig,
                                  TunnelState::connecting, TunnelState::connected}));
  EXPECT_EQ(messages_, (std::vector<QString>{QStringLiteral("Requesting VPN permission."),
                                             QStringLiteral("Preparing Reality config for 香港."),
                                             QStringLiteral("Connecting to 香港."),
                                             QStringLiteral("Connected to 香港.")}));
  const auto request = server_.requests().at(0);
  EXPECT_EQ(request.header("authorization"), "Bearer access-1");
  EXPECT_NE(request.body.find(R"("country_code":"HK")"), std::string::npos);
  // getTunnelState comes last because the final state is read back from the native side, not
  // assumed from the success of connectReality.
  EXPECT_EQ(methods_, (std::vector<std::string>{"prepareVpn", "connectReality", "getTunnelState"}));

  // Connected: a second connect sends nothing.
  Connect();
  EXPECT_EQ(methods_.size(), 3u);
  EXPECT_EQ(server_.requests().size(), 1u);

  ASSERT_TRUE(AwaitWithin(controller_->toggleConnection()));
  EXPECT_EQ(controller_->state().tunnelState(), TunnelState::idle);
  // The last entry is the "Ready to connect" text, so the one before it must be the single notice
  // sent while disconnecting.
  EXPECT_EQ(messages_.at(messages_.size() - 2), QStringLiteral("Disconnecting from 香港."));
  EXPECT_EQ(controller_->state().message(), QStringLiteral("Ready to connect to 香港."));
}

TEST_F(VpnControllerTest, EndsInAnErrorStateThatNamesTheFailure) {
  // issue is the account service's answer. native is set only where connectReality itself has to
  // fail; the cases without it fail earlier, at the config step.
  struct Case {
    const char* name;
    Answer issue;
    std::optional<MethodResult> native;
    const char* message;
  };
  // Message and details are trimmed and then joined by a line break: " Mihomo exited immediately
  // after startup. " with "7" gives two lines. Details that equal the message after trimming are
  // dropped, so "Busy." with " Busy. " stays "Busy.". With neither text a general sentence is
  // shown.
  const Case cases[] = {
      {"subscription inactive", Answer{402, "{}"}, std::nullopt,
       "Your subscription is not active. Please renew to connect."},
      {"payload without config", Answer{200, R"({"peer_id":"p"})"}, std::nullopt,
       "Missing Reality config payload."},
      {"native message and details", Answer{200, kIssuedReply},
       MethodResult::Error("mihomo_exited", " Mihomo exited immediately after startup. ", "7"),
       "Mihomo exited immediately after startup.\n7"},
      {"details equal to the message", Answer{200, kIssuedReply},
       MethodResult::Error("vpn_busy", "Busy.", " Busy. "), "Busy."},
      // The wire has no absent message: an empty one counts as none.
      {"details only", Answer{200, kIssuedReply}, MethodResult::Error("x", "", " why "), "why"},
      {"neither", Answer{200, kIssuedReply}, MethodResult::Error("proxy_apply_failed"),
       "Unable to connect to the VPN tunnel."},
  };
  for (const Case& c : cases) {
    server_.script("POST", kConfigIssuePath, c.issue);
    connectError_ = c.native;
    nativeState_ = "idle";
    // A new controller for each case, so the error of the previous one cannot satisfy the checks
    // below.
    controller_ = std::make_shared<VpnController>(
        QStringLiteral("access-1"), QStringLiteral("HK"),
        createDefaultVpnPlatform(messenger_.application(), keychain), QStringLiteral("香港"),
        *repository_, *identity_);
    Connect();
    const VpnControllerState& state = controller_->state();
    EXPECT_EQ(state.tunnelState(), TunnelState::error) << c.name;
    EXPECT_EQ(state.message(), QString::fromUtf8(c.message)) << c.name;
    ASSERT_TRUE(state.error()) << c.name;
    EXPECT_EQ(state.error()->message(), state.message()) << c.name;
    // An error raised on the native side must keep its cause and be typed as unexpected, whatever
    // its code was.
    if (c.native) {
      EXPECT_TRUE(state.error()->cause()) << c.name;
      EXPECT_EQ(state.error()->type(), AppExceptionType::unexpected) << c.name;
    }
  }
}

TEST_F(VpnControllerTest, ReportsWhatTheNativeSideSaysAfterTheConnect) {
  server_.script("POST", kConfigIssuePath, Answer{200, kIssuedReply});
  // The connect call succeeds but the state read after it is idle, so the controller must end idle
  // and without an error.
  reportAfterConnect_ = "idle";
  Connect();
  EXPECT_EQ(controller_->state().tunnelState(), TunnelState::idle);
  EXPECT_EQ(controller_->state().message(), QStringLiteral("Ready to connect to 香港."));
  EXPECT_FALSE(controller_->state().error());

  // A failed controller is re-read by bootstrap, which clears the error.
  nativeState_ = "bogus";
  ASSERT_TRUE(AwaitWithin(controller_->bootstrap()));
  // A state text the platform refuses does not escape from bootstrap(); it ends up as the
  // controller's message.
  EXPECT_EQ(controller_->state().message(), QStringLiteral("Unsupported tunnel state: bogus"));
  nativeState_ = "connected";
  ASSERT_TRUE(AwaitWithin(controller_->refreshTunnelState()));
  EXPECT_EQ(controller_->state().tunnelState(), TunnelState::connected);
  EXPECT_FALSE(controller_->state().error());

  // A disposed controller no longer notifies.
  controller_->dispose();
  // Counted after dispose(), so a notification sent by dispose() itself would not matter. The
  // native state then changes, which gives bootstrap() something new to report.
  const auto seen = states_.size();
  nativeState_ = "idle";
  ASSERT_TRUE(AwaitWithin(controller_->bootstrap()));
  EXPECT_EQ(states_.size(), seen);
}

}  // namespace
}  // namespace yunfan::testing
