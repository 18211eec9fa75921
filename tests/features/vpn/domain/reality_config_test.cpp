/*
 * Checks how a Reality profile and the issued config around it are read from JSON and written
 * back. Required members must be present with the right type, optional ones fall back to defaults,
 * and writing follows a fixed member order that the tests compare as text. The issued config adds
 * a peer id and may arrive bare or inside "data". Failures are format exceptions, and the tests
 * tell them apart by message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "features/vpn/domain/issued_config.h"
#include "features/vpn/domain/reality_config.h"

namespace {

using nlohmann::json;

// Just the five required members, so every other value read from it is a default.
constexpr char kMinimal[] =
    R"({"address":"hk1.example.net","port":443,"uuid":"u","sni":"www.example.com","public_key":"k"})";

// Returns the rejection text, or a marker that equals no message, so an unexpected acceptance
// shows up as a plain string mismatch. Exceptions of other types pass through and fail the test.
std::string MessageOf(const json& payload) {
  try {
    RealityConfig::fromJson(payload);
  } catch (const FormatException& error) {
    return error.message().toStdString();
  }
  return "<accepted>";
}

TEST(RealityConfigTest, AbsentOptionalsTakeTheirDefaultsAndWriteInTheFixedOrderWithoutFlow) {
  const RealityConfig config = RealityConfig::fromJson(json::parse(kMinimal));
  EXPECT_EQ(config.toJson().dump(),
            R"({"address":"hk1.example.net","port":443,"uuid":"u","encryption":"none",)"
            R"("network":"tcp","security":"reality","sni":"www.example.com","public_key":"k",)"
            R"("short_id":"","fingerprint":"chrome","remark":"","share_link":""})");
  EXPECT_FALSE(config.videoRouting().has_value());
}

TEST(RealityConfigTest, EveryMemberSurvivesARoundTripAndFlowIsWrittenAfterTheUuid) {
  // Written in the exact order toJson uses, with a non-default value for each member, so input and
  // output can be compared as strings.
  const std::string full =
      R"({"address":"a","port":8443,"uuid":"u","flow":"xtls-rprx-vision","encryption":"e",)"
      R"("network":"n","security":"s","sni":"sni","public_key":"k","short_id":"ab",)"
      R"("fingerprint":"qq","remark":"香港 1","share_link":"vless://x"})";
  const RealityConfig config = RealityConfig::fromJson(json::parse(full));
  EXPECT_EQ(config.toJson().dump(), full);
  // Parses the dumped text again, so equality covers what survives serialisation and not just the
  // object in memory.
  EXPECT_EQ(RealityConfig::fromJson(json::parse(config.toJson().dump())), config);
}

TEST(RealityConfigTest, NumericPortsAreTruncatedAndNothingIsRangeChecked) {
  struct Case {
    const char* port;
    long long read;
  };
  // Fractions are cut toward zero, so -1.5 gives -1. Values past the signed 64-bit range, such as
  // 1e300 and 18446744073709551615, clamp to 9223372036854775807. Port limits are not applied
  // here: 0 and 70000 are kept.
  for (const Case& c : {Case{"443.9", 443}, Case{"-1.5", -1}, Case{"0", 0}, Case{"70000", 70000},
                        Case{"1e300", 9223372036854775807LL},
                        Case{"18446744073709551615", 9223372036854775807LL}}) {
    json payload = json::parse(kMinimal);
    payload["port"] = json::parse(c.port);
    EXPECT_EQ(RealityConfig::fromJson(payload).port(), c.read) << c.port;
  }
  json blanks = json::parse(kMinimal);
  // A required text must exist and be a string, but it may be empty.
  blanks["address"] = "";
  EXPECT_EQ(RealityConfig::fromJson(blanks).address(), QString());
}

TEST(RealityConfigTest, RequiredMembersAbsentOrOfAnotherTypeAreRejected) {
  for (const char* key : {"address", "port", "uuid", "sni", "public_key"}) {
    // Starts from a fresh valid payload for each key, so one absent or mistyped member is the
    // single cause of the rejection.
    json without = json::parse(kMinimal);
    without.erase(key);
    EXPECT_EQ(MessageOf(without), "Invalid Reality config payload.") << key;
    json mistyped = json::parse(kMinimal);
    // The port gets text and the text members get a number, so every key receives a type it does
    // not accept.
    mistyped[key] = std::string(key) == "port" ? json("443") : json(7);
    EXPECT_EQ(MessageOf(mistyped), "Invalid Reality config payload.") << key;
  }
  EXPECT_EQ(MessageOf(json::array()), "Invalid Reality config payload.");
  EXPECT_EQ(MessageOf(json(nullptr)), "Invalid Reality config payload.");
}

TEST(RealityConfigTest, OptionalMembersOfAnotherTypeTakeTheirDefaults) {
  json payload = json::parse(kMinimal);
  // A number, an array and a null in place of text: none of them rejects the profile, unlike a
  // mistyped required member.
  payload["fingerprint"] = 3;
  payload["flow"] = json::array();
  payload["network"] = nullptr;
  const RealityConfig config = RealityConfig::fromJson(payload);
  EXPECT_EQ(config.fingerprint(), QStringLiteral("chrome"));
  EXPECT_EQ(config.flow(), QString());
  EXPECT_EQ(config.network(), QStringLiteral("tcp"));
}

TEST(IssuedConfigTest, AnObjectInsideDataAndTheSameObjectBareReadAlike) {
  const std::string issued = std::string(R"({"peer_id":"p-1","config":)") + kMinimal + "}";
  const IssuedConfig bare = IssuedConfig::fromJson(json::parse(issued));
  const IssuedConfig wrapped = IssuedConfig::fromJson(json::parse(R"({"data":)" + issued + "}"));
  EXPECT_EQ(bare, wrapped);
  EXPECT_EQ(bare.peerId(), QStringLiteral("p-1"));
  // The first 32 characters show the peer id written before the config, and the output as a bare
  // object without "data".
  EXPECT_EQ(bare.toJson().dump().substr(0, 32), R"({"peer_id":"p-1","config":{"addr)");
  EXPECT_EQ(IssuedConfig::fromJson(json::parse(bare.toJson().dump())), bare);
}

TEST(IssuedConfigTest, RejectsMissingPartsWithTheirOwnMessages) {
  struct Case {
    std::string payload;
    const char* message;
  };
  const std::string config = std::string(R"("config":)") + kMinimal;
  // A config that is absent or no object is "missing", while an object lacking members is
  // "invalid". An empty or non-text peer id counts as missing. A top level that is no object is
  // reported through the missing config.
  for (const Case& c : {
           Case{R"({"peer_id":"p"})", "Missing Reality config payload."},
           Case{R"({"peer_id":"p","config":"text"})", "Missing Reality config payload."},
           Case{R"({"data":"x","peer_id":"p"})", "Missing Reality config payload."},
           Case{"[1]", "Missing Reality config payload."},
           Case{"{" + config + "}", "Missing peer id payload."},
           Case{R"({"peer_id":"",)" + config + "}", "Missing peer id payload."},
           Case{R"({"peer_id":5,)" + config + "}", "Missing peer id payload."},
           Case{R"({"peer_id":"p","config":{"address":"a"}})", "Invalid Reality config payload."},
       }) {
    try {
      IssuedConfig::fromJson(json::parse(c.payload));
      // Records a failure without leaving the loop, so the remaining payloads are still tried.
      ADD_FAILURE() << "accepted " << c.payload;
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message().toStdString(), c.message) << c.payload;
    }
  }
  // A peer_id of the wrong type does not end the search; the camel-case peerId is read in its
  // place.
  const IssuedConfig camel =
      IssuedConfig::fromJson(json::parse(R"({"peer_id":7,"peerId":"p-2",)" + config + "}"));
  EXPECT_EQ(camel.peerId(), QStringLiteral("p-2"));
}

}  // namespace
