/*
 * Feeds ValidateProfile one argument value at a time and compares the whole outcome with a table
 * row. Both tables start from ValidArguments, which With and Without alter by one or two entries,
 * so that a row differs from accepted input only in what it names. The rejecting test expects an
 * exact code and message, and rows with two faults pin which check comes first. The accepting test
 * changes a copy of ValidProfile in the same way and expects an equal profile.
 */
#include "engine/profile/validate_profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "codec/encodable_value.h"
#include "engine/profile/connection_profile.h"
#include "support/runtime_result_printer.h"

namespace yunfan {
namespace {

// Stands for more than an absent field: a value of the wrong type and a 64-bit port outside the
// range get this message too.
constexpr char kMissing[] = "Reality config is missing required Windows fields.";
// Covers empty text and also a 32-bit port outside 1 to 65535, so the same bad number is reported
// differently by width: 65536 gives kMissing as int64 and kEmpty as int32.
constexpr char kEmpty[] = "Reality config contains empty required Windows fields.";

// Only the required entries are here. The optional ones are left out so that the defaults show in
// the result.
EncodableMap ValidArguments() {
  return {{"address", "203.0.113.7"},
          {"port", std::int32_t{443}},
          {"uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"},
          {"sni", "www.example.com"},
          {"public_key", "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"}};
}

// The valid arguments with `changes` added or replacing entries.
EncodableMap With(const EncodableMap& changes) {
  EncodableMap map = ValidArguments();
  // A plain insert would keep the valid entry when the key is already there, and the case would
  // then test nothing.
  for (const auto& [key, value] : changes) map.insert_or_assign(key, value);
  return map;
}

// Takes the map by value, so it can be applied to the result of With to combine a bad entry with a
// missing one.
EncodableMap Without(EncodableMap map, const char* key) {
  map.erase(EncodableValue(key));
  return map;
}

// The profile that ValidArguments must produce. Network and fingerprint have no counterpart in
// those arguments: "tcp" and "chrome" are the defaults. Fields not set here, such as the two
// modes, keep the initial values of ConnectionProfile.
ConnectionProfile ValidProfile() {
  ConnectionProfile profile;
  profile.address = "203.0.113.7";
  profile.port = 443;
  profile.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  profile.sni = "www.example.com";
  profile.public_key = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";
  profile.network = "tcp";
  profile.fingerprint = "chrome";
  return profile;
}

struct FailureCase {
  const char* description;
  // An EncodableValue holding null is a different case from nullopt: it is present but not a map,
  // and gets the other message.
  std::optional<EncodableValue> arguments;  // nullopt: no argument value at all
  const char* code;
  const char* message;
};

// The order pinned here is argument present, argument a map, capture mode, routing mode, fields
// missing, fields empty. Routing mode "all" with capture mode "vpn" must therefore report the
// capture mode.
TEST(ValidateProfile, RejectsWithTheFirstFailingCheck) {
  // 4294967739 is 2^32 + 443: cut down to 32 bits it would pass as port 443, so the range has to
  // be checked at full width.
  const FailureCase cases[] = {
      {"no argument", std::nullopt, "invalid_reality_config", "Missing Reality config."},
      {"null value", EncodableValue(), "invalid_reality_config", "Reality config must be a map."},
      {"list", EncodableList{ValidArguments()}, "invalid_reality_config",
       "Reality config must be a map."},
      {"capture mode TUN", With({{"capture_mode", "TUN"}}), "invalid_capture_mode",
       "Unsupported capture mode."},
      {"capture mode system_proxy", With({{"capture_mode", "system_proxy"}}),
       "invalid_capture_mode", "Unsupported capture mode."},
      {"routing mode Global", With({{"routing_mode", "Global"}}), "invalid_routing_mode",
       "Unsupported routing mode."},
      {"routing mode with a trailing space", With({{"routing_mode", "smart "}}),
       "invalid_routing_mode", "Unsupported routing mode."},
      {"bad capture and routing modes report the capture mode",
       With({{"routing_mode", "all"}, {"capture_mode", "vpn"}}), "invalid_capture_mode",
       "Unsupported capture mode."},
      {"bad routing mode is reported before a missing address",
       Without(With({{"routing_mode", "GLOBAL"}}), "address"), "invalid_routing_mode",
       "Unsupported routing mode."},
      {"address missing", Without(ValidArguments(), "address"), "invalid_reality_config", kMissing},
      {"address not a string", With({{"address", EncodableList{}}}), "invalid_reality_config",
       kMissing},
      {"port missing", Without(ValidArguments(), "port"), "invalid_reality_config", kMissing},
      {"port as 64-bit 0", With({{"port", std::int64_t{0}}}), "invalid_reality_config", kMissing},
      {"port as 64-bit 65536", With({{"port", std::int64_t{65536}}}), "invalid_reality_config",
       kMissing},
      {"port as 64-bit 2^32 + 443", With({{"port", std::int64_t{4294967739}}}),
       "invalid_reality_config", kMissing},
      {"port as double", With({{"port", 443.0}}), "invalid_reality_config", kMissing},
      {"port as string", With({{"port", "443"}}), "invalid_reality_config", kMissing},
      {"uuid missing", Without(ValidArguments(), "uuid"), "invalid_reality_config", kMissing},
      {"sni missing", Without(ValidArguments(), "sni"), "invalid_reality_config", kMissing},
      {"sni null", With({{"sni", EncodableValue()}}), "invalid_reality_config", kMissing},
      {"public key missing", Without(ValidArguments(), "public_key"), "invalid_reality_config",
       kMissing},
      {"empty address with a 64-bit port out of range reports the port",
       With({{"address", ""}, {"port", std::int64_t{70000}}}), "invalid_reality_config", kMissing},
      {"port as 32-bit 0", With({{"port", std::int32_t{0}}}), "invalid_reality_config", kEmpty},
      {"port as 32-bit 65536", With({{"port", std::int32_t{65536}}}), "invalid_reality_config",
       kEmpty},
      {"port as 32-bit -443", With({{"port", std::int32_t{-443}}}), "invalid_reality_config",
       kEmpty},
      {"address empty", With({{"address", ""}}), "invalid_reality_config", kEmpty},
      {"uuid empty", With({{"uuid", ""}}), "invalid_reality_config", kEmpty},
      {"sni empty", With({{"sni", ""}}), "invalid_reality_config", kEmpty},
      {"public key empty", With({{"public_key", ""}}), "invalid_reality_config", kEmpty},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.description);
    // The pointer refers to the value inside the optional. Without a value the validator gets
    // nullptr, as when a caller sends no argument.
    const ProfileResult result = ValidateProfile(test.arguments ? &*test.arguments : nullptr);
    EXPECT_FALSE(result.ok);
    // The empty third member means that a validation failure carries no details.
    EXPECT_EQ(result.failure(), (EngineFailure{test.code, test.message, {}}));
  }
}

struct SuccessCase {
  const char* description;
  EncodableMap arguments;
  // Receives a fresh ValidProfile for its case, so it states only the differences.
  std::function<void(ConnectionProfile&)> expect;  // turns ValidProfile() into the expected one
};

TEST(ValidateProfile, AcceptsAndFillsInDefaults) {
  const auto unchanged = [](ConnectionProfile&) {};
  // The length is given because the text contains a zero byte, where a constructor taking only the
  // pointer would stop. The 12 bytes are a space, two 3-byte characters, the zero, a tab, a quote,
  // a backslash and a space.
  const std::string hostile(" \xe8\x8a\x82\xe7\x82\xb9\0\t\"\\ ", 12);
  // An optional entry of the wrong type falls back to its default, while an empty string is a
  // value and is kept: network 5 becomes "tcp", but network "" stays "".
  const SuccessCase cases[] = {
      {"no modes: smart and system proxy", ValidArguments(), unchanged},
      {"every field given",
       With({{"flow", "xtls-rprx-vision"},
             {"network", "grpc"},
             {"fingerprint", "firefox"},
             {"short_id", "6ba85179e30d4fc2"},
             {"routing_mode", "global"},
             {"capture_mode", "tun"},
             {"ignored", std::int32_t{1}}}),
       [](ConnectionProfile& profile) {
         // The extra "ignored" entry has no line here: unknown keys must neither fail the
         // validation nor change the profile.
         profile.flow = "xtls-rprx-vision";
         profile.network = "grpc";
         profile.fingerprint = "firefox";
         profile.short_id = "6ba85179e30d4fc2";
         profile.routing_mode = RoutingMode::kGlobal;
         profile.capture_mode = CaptureMode::kTun;
       }},
      {"capture mode of another type keeps the default", With({{"capture_mode", std::int32_t{1}}}),
       unchanged},
      {"routing mode of another type keeps the default", With({{"routing_mode", true}}), unchanged},
      {"port as 64-bit 443", With({{"port", std::int64_t{443}}}), unchanged},
      {"port as 64-bit 65535", With({{"port", std::int64_t{65535}}}),
       [](ConnectionProfile& profile) { profile.port = 65535; }},
      {"port as 32-bit 1", With({{"port", std::int32_t{1}}}),
       [](ConnectionProfile& profile) { profile.port = 1; }},
      {"empty short id and flow", With({{"short_id", ""}, {"flow", ""}}), unchanged},
      {"empty network stays empty", With({{"network", ""}}),
       [](ConnectionProfile& profile) { profile.network.clear(); }},
      {"network of another type becomes tcp", With({{"network", std::int32_t{5}}}), unchanged},
      {"empty fingerprint stays empty", With({{"fingerprint", ""}}),
       [](ConnectionProfile& profile) { profile.fingerprint.clear(); }},
      {"text is taken byte for byte", With({{"address", hostile}, {"flow", hostile}}),
       [&hostile](ConnectionProfile& profile) { profile.address = profile.flow = hostile; }},
      {"an entry under a key that is not a string is ignored",
       With({{std::int32_t{1}, "global"}, {"capture_mode", EncodableList{"tun"}}}), unchanged},
  };
  for (const SuccessCase& test : cases) {
    SCOPED_TRACE(test.description);
    const EncodableValue arguments(test.arguments);
    ConnectionProfile expected = ValidProfile();
    test.expect(expected);
    // Comparing whole profiles also catches a field that changed without the case naming it.
    EXPECT_EQ(ValidateProfile(&arguments).profile, expected);
  }
}

}  // namespace
}  // namespace yunfan
