// What the engine decides before it touches the system, on every platform.

#include "engine/runtime/vpn_runtime.h"

#include <gtest/gtest.h>

#include "fake_user_proxy_settings.h"
#include "support/runtime_result_printer.h"

namespace yunfan {
namespace {

EncodableValue TunProfile(const char* network) {
  return EncodableMap{
      {"address", "vless.example.com"},
      {"port", 443},
      {"uuid", "0f8e6c58-3a1c-4d5e-9b7a-2c4d6e8f0a1b"},
      {"sni", "www.example.com"},
      {"public_key", "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"},
      {"network", network},
      {"capture_mode", "tun"},
  };
}

class VpnRuntimeDecisions : public ::testing::Test {
 protected:
  VpnRuntime runtime_{EngineMode::kDesktop, EngineSettings{},
                      std::make_unique<FakeUserProxySettings>()};
};

TEST_F(VpnRuntimeDecisions, PreparesWithoutAskingForPermission) {
  EXPECT_EQ(runtime_.Prepare(),
            RuntimeResult::Success(EncodableMap{{"requestedPermission", false}}));
  EXPECT_EQ(runtime_.State(), RuntimeResult::Success("idle"));
}

TEST_F(VpnRuntimeDecisions, RejectsProfilesBeforeAnythingRuns) {
  EXPECT_EQ(runtime_.Connect(nullptr),
            RuntimeResult::Failure("invalid_reality_config", "Missing Reality config."));
  EXPECT_EQ(runtime_.State(), RuntimeResult::Success("error"));

  const EncodableValue websocket = TunProfile("ws");
  EXPECT_EQ(
      runtime_.Connect(&websocket),
      RuntimeResult::Failure("invalid_tun_profile", "Unsupported TUN connection parameters."));
  EXPECT_EQ(runtime_.State(), RuntimeResult::Success("error"));

  EXPECT_EQ(runtime_.Disconnect(), RuntimeResult::Success());
  EXPECT_EQ(runtime_.State(), RuntimeResult::Success("idle"));
}

}  // namespace
}  // namespace yunfan
