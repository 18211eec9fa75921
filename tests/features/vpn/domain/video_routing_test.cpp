/*
 * Checks the rules a video routing block must meet and what happens when it breaks one. Most cases
 * start from a valid block, apply one change and place the block in a profile. A block that breaks
 * a rule is dropped as a whole while the profile around it is still read, so a bad block costs the
 * routing and not the connection. Later tests call the block parser directly to check the written
 * order and values nested far too deeply.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "features/vpn/domain/reality_config.h"
#include "features/vpn/domain/video_routing.h"

namespace {

using nlohmann::json;

constexpr char kProfile[] =
    R"({"address":"hk1.example.net","port":443,"uuid":"u","sni":"www.example.com","public_key":"k"})";

// A valid outbound, parsed anew on each call so that changing one copy leaves the others intact.
// It sets three optional members and leaves network, security and encryption to their defaults.
json Outbound() {
  return json::parse(R"({"address":"v1.example.net","port":8443,
      "uuid":"0f8e3c1a-2b4d-4e6f-8a9b-0c1d2e3f4a5b","sni":"www.microsoft.com",
      "public_key":"Y1Jx7bJ2q3kV9wNn8Hc4mP0sT6uL5aE-_zR2dF7gKhQ","short_id":"6ba85179e30d4fc2",
      "fingerprint":"firefox","flow":"xtls-rprx-vision"})");
}

// The valid starting block. Its domains must stay equal to kDefaultDomains, which the accepted
// cases expect.
json Block() {
  json block;
  block["version"] = 1;
  block["domains"] = {"youtube.com", "googlevideo.com"};
  // Names the array explicitly, since bare braces around a single json value may be read as a copy
  // of that value.
  block["outbounds"] = json::array({Outbound()});
  return block;
}

// A domain of `length` characters made of valid labels.
std::string DomainOfLength(std::size_t length) {
  std::string domain;
  while (domain.size() + 64 + 4 <= length) domain += std::string(63, 'a') + ".";
  // Fills what is left with one label of 'b' before ".com". For 253 the loop adds three
  // 64-character pieces (192), then 57 letters and 4 for ".com" give 253; for 254 it is 58
  // letters. Both stay within the 63-character label limit, so the total length is the one thing
  // that differs.
  domain += std::string(length - domain.size() - 4, 'b') + ".com";
  return domain;
}

struct BlockCase {
  const char* name;
  // Edits a fresh valid block in place before it goes into the profile.
  std::function<void(json&)> change;
  // The kept domains when the block is accepted; empty when it must be dropped.
  std::vector<std::string> domains;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

// Returns a change for the first outbound alone. The key is kept as a pointer, so it must be a
// string literal or otherwise outlive the test run; the value is captured by copy.
std::function<void(json&)> SetOutbound(const char* key, json value) {
  return [key, value](json& block) { block["outbounds"][0][key] = value; };
}
// Removes the member entirely, which is a different case from setting it to null.
std::function<void(json&)> EraseFromOutbound(const char* key) {
  return [key](json& block) { block["outbounds"][0].erase(key); };
}
// Works on the block's own members, where SetOutbound reaches into the first outbound.
std::function<void(json&)> Set(const char* key, json value) {
  return [key, value](json& block) { block[key] = value; };
}

// An accepted case must list the domains it keeps, because an empty list stands for a dropped
// block.
const std::vector<std::string> kDefaultDomains = {"youtube.com", "googlevideo.com"};

class VideoRoutingBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(VideoRoutingBlocks, AreKeptWhenEveryRuleHoldsAndOtherwiseDroppedWithoutHarmToTheProfile) {
  json block = Block();
  GetParam().change(block);
  json profile = json::parse(kProfile);
  profile["video_routing"] = block;

  // Reading must not throw, whatever the block holds; the address check then shows the profile
  // itself came through.
  const RealityConfig config = RealityConfig::fromJson(profile);
  EXPECT_EQ(config.address(), QStringLiteral("hk1.example.net"));
  if (GetParam().domains.empty()) {
    EXPECT_FALSE(config.videoRouting().has_value());
    // Leaves here because a dropped block has no routing to inspect.
    return;
  }
  ASSERT_TRUE(config.videoRouting().has_value());
  QStringList expected;
  for (const std::string& domain : GetParam().domains) expected << QString::fromStdString(domain);
  // A list comparison, so the order of the domains is checked as well as which ones remain.
  EXPECT_EQ(config.videoRouting()->domains(), expected);
  // Writes the block to text, parses it and expects an equal result, so whatever is accepted is
  // also written in a form the parser accepts.
  EXPECT_EQ(VideoRouting::tryParse(json::parse(config.videoRouting()->toJson().dump())),
            config.videoRouting());
}

// Cases up to PaddedAddressIsNotBlank are kept; those from VersionAsFloat on are dropped. Type
// matters beside value: version 1.0 and port 443.0 are refused although they equal 1 and 443.
// 18446744073709551617 is 2^64 + 1, too large for any JSON integer type of the library, and
// 9223372036854775808 is one past the signed 64-bit maximum. Trailing line breaks check that the
// whole text is matched, and a profile nested within an outbound may not carry a routing block of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoRoutingBlocks,
    ::testing::Values(
        BlockCase{"WellFormed", [](json&) {}, kDefaultDomains},
        BlockCase{"DuplicateDomainsKeepTheirFirstOccurrence",
                  Set("domains", {"b.example.com", "a.example.com", "b.example.com"}),
                  {"b.example.com", "a.example.com"}},
        BlockCase{"ThirtyTwoDomains",
                  [](json& block) {
                    block["domains"] = json::array();
                    // 32 is the highest number of domains kept; ThirtyThreeDomains goes one past
                    // it.
                    for (int i = 0; i < 32; ++i) {
                      block["domains"].push_back("d" + std::to_string(i) + ".example.com");
                    }
                  },
                  {"d0.example.com",  "d1.example.com",  "d2.example.com",  "d3.example.com",
                   "d4.example.com",  "d5.example.com",  "d6.example.com",  "d7.example.com",
                   "d8.example.com",  "d9.example.com",  "d10.example.com", "d11.example.com",
                   "d12.example.com", "d13.example.com", "d14.example.com", "d15.example.com",
                   "d16.example.com", "d17.example.com", "d18.example.com", "d19.example.com",
                   "d20.example.com", "d21.example.com", "d22.example.com", "d23.example.com",
                   "d24.example.com", "d25.example.com", "d26.example.com", "d27.example.com",
                   "d28.example.com", "d29.example.com", "d30.example.com", "d31.example.com"}},
        BlockCase{
            "DomainOf253Characters", Set("domains", {DomainOfLength(253)}), {DomainOfLength(253)}},
        BlockCase{"TwoOutbounds", [](json& block) { block["outbounds"].push_back(Outbound()); },
                  kDefaultDomains},
        BlockCase{"OutboundWithoutOptionalMembers",
                  [](json& block) {
                    for (const char* key :
                         {"short_id", "fingerprint", "flow", "network", "security", "encryption"}) {
                      // Erasing a key that is not there does nothing, so listing three members
                      // Outbound() does not set is harmless.
                      block["outbounds"][0].erase(key);
                    }
                  },
                  kDefaultDomains},
        BlockCase{"NullFingerprintCountsAsChrome", SetOutbound("fingerprint", nullptr),
                  kDefaultDomains},
        BlockCase{"EmptyShortId", SetOutbound("short_id", ""), kDefaultDomains},
        BlockCase{"PortLimits",
                  [](json& block) {
                    // Uses both outbounds to hold the lowest and highest valid port in one block;
                    // 0 and 65536 are refused in cases of their own.
                    block["outbounds"][0]["port"] = 1;
                    block["outbounds"].push_back(Outbound());
                    block["outbounds"][1]["port"] = 65535;
                  },
                  kDefaultDomains},
        BlockCase{"PaddedAddressIsNotBlank", SetOutbound("address", " v1.example.net "),
                  kDefaultDomains},
        BlockCase{"VersionAsFloat", Set("version", 1.0), {}},
        BlockCase{"VersionInfinite", Set("version", std::numeric_limits<double>::infinity()), {}},
        BlockCase{
            "VersionBeyondEveryInteger", Set("version", json::parse("18446744073709551617")), {}},
        BlockCase{"VersionAsText", Set("version", "1"), {}},
        BlockCase{"VersionTwo", Set("version", 2), {}},
        BlockCase{"VersionAsTrue", Set("version", true), {}},
        BlockCase{"NoVersion", [](json& block) { block.erase("version"); }, {}},
        BlockCase{"NotAnObject", [](json& block) { block = json::array({Block()}); }, {}},
        BlockCase{"NoDomains", Set("domains", json::array()), {}},
        BlockCase{"DomainsNotAList", Set("domains", "youtube.com"), {}},
        BlockCase{"ThirtyThreeDomains",
                  [](json& block) {
                    // Appends 31 to the two domains already in the block, giving 33. The added
                    // names are distinct, so removing duplicates cannot bring the count back to
                    // 32.
                    for (int i = 0; i < 31; ++i) {
                      block["domains"].push_back("e" + std::to_string(i) + ".example.com");
                    }
                  },
                  {}},
        BlockCase{"UpperCaseDomain", Set("domains", {"YouTube.com"}), {}},
        BlockCase{"OneLabelDomain", Set("domains", {"localhost"}), {}},
        BlockCase{"DomainWithTrailingLineBreak", Set("domains", {"youtube.com\n"}), {}},
        BlockCase{"DomainWithLeadingHyphenLabel", Set("domains", {"-a.example.com"}), {}},
        BlockCase{"NumericTopLevelLabel", Set("domains", {"example.123"}), {}},
        BlockCase{"DomainOf254Characters", Set("domains", {DomainOfLength(254)}), {}},
        BlockCase{"DomainNotText", Set("domains", {1}), {}},
        BlockCase{"NoOutbounds", Set("outbounds", json::array()), {}},
        BlockCase{"ThreeOutbounds",
                  [](json& block) {
                    // One more than the two outbounds accepted in the TwoOutbounds case.
                    block["outbounds"] = json::array({Outbound(), Outbound(), Outbound()});
                  },
                  {}},
        BlockCase{"OutboundNotAnObject", Set("outbounds", {"vless://x"}), {}},
        BlockCase{"NestedBlock", SetOutbound("video_routing", Block()), {}},
        BlockCase{"FractionalPort", SetOutbound("port", 443.9), {}},
        BlockCase{"WholeFloatPort", SetOutbound("port", 443.0), {}},
        BlockCase{"PortAsText", SetOutbound("port", "443"), {}},
        BlockCase{"PortZero", SetOutbound("port", 0), {}},
        BlockCase{"PortAbove65535", SetOutbound("port", 65536), {}},
        BlockCase{"PortInfinite", SetOutbound("port", std::numeric_limits<double>::infinity()), {}},
        BlockCase{"PortMostNegative", SetOutbound("port", json::parse("-9223372036854775808")), {}},
        BlockCase{"PortBeyondSigned", SetOutbound("port", json::parse("9223372036854775808")), {}},
        BlockCase{"BlankAddress", SetOutbound("address", "  \t"), {}},
        BlockCase{"AddressOf256Characters", SetOutbound("address", std::string(256, 'a')), {}},
        BlockCase{"NoSni", EraseFromOutbound("sni"), {}},
        BlockCase{"MalformedUuid", SetOutbound("uuid", "0f8e3c1a2b4d4e6f8a9b0c1d2e3f4a5b"), {}},
        BlockCase{"UuidWithTrailingLineBreak",
                  SetOutbound("uuid", "0f8e3c1a-2b4d-4e6f-8a9b-0c1d2e3f4a5b\n"),
                  {}},
        BlockCase{"UuidWithSurroundingBlanks",
                  SetOutbound("uuid", " 0f8e3c1a-2b4d-4e6f-8a9b-0c1d2e3f4a5b"),
                  {}},
        BlockCase{"PublicKeyWithImpossibleLastCharacter",
                  SetOutbound("public_key", "Y1Jx7bJ2q3kV9wNn8Hc4mP0sT6uL5aE-_zR2dF7gKhB"),
                  {}},
        BlockCase{"PaddedPublicKey",
                  SetOutbound("public_key", "Y1Jx7bJ2q3kV9wNn8Hc4mP0sT6uL5aE-_zR2dF7gKhQ="),
                  {}},
        BlockCase{"OddShortId", SetOutbound("short_id", "6ba"), {}},
        BlockCase{"EighteenDigitShortId", SetOutbound("short_id", "6ba85179e30d4fc2ab"), {}},
        BlockCase{"ShortIdAsNumber", SetOutbound("short_id", 12), {}},
        BlockCase{"CapitalisedFingerprint", SetOutbound("fingerprint", "Chrome"), {}},
        BlockCase{"UnknownFingerprint", SetOutbound("fingerprint", "opera"), {}},
        BlockCase{"UdpNetwork", SetOutbound("network", "udp"), {}},
        BlockCase{"TlsSecurity", SetOutbound("security", "tls"), {}},
        BlockCase{"Encrypted", SetOutbound("encryption", "aes-128-gcm"), {}},
        BlockCase{"OtherFlow", SetOutbound("flow", "xtls-rprx-direct"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoRoutingTest, WritesVersionDomainsAndOutboundsInOrder) {
  const std::optional<VideoRouting> routing = VideoRouting::tryParse(Block());
  ASSERT_TRUE(routing.has_value());
  const std::string written = routing->toJson().dump();
  // The 80-character prefix ends right after the first outbound's "address" key, which is enough
  // to fix the order of the three block members.
  EXPECT_EQ(written.substr(0, 80),
            R"({"version":1,"domains":["youtube.com","googlevideo.com"],"outbounds":[{"address")");
  ASSERT_EQ(routing->outbounds().size(), 1u);
  // The value given in Outbound(), not the "chrome" default, so the outbound's own members were
  // read.
  EXPECT_EQ(routing->outbounds()[0].fingerprint(), QStringLiteral("firefox"));
  // Outbounds have the same type as the profile, so they have a routing member too, and it stays
  // empty.
  EXPECT_FALSE(routing->outbounds()[0].videoRouting().has_value());
}

TEST(VideoRoutingTest, HostileValuesAreDroppedWithoutRaising) {
  // Built in place and read by reference: copying a value this deep would itself overflow.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const json deepList = json::parse(deep);
  // Here the deep array stands where the block object belongs, so it has to be refused without
  // descending into it.
  EXPECT_FALSE(VideoRouting::tryParse(deepList).has_value());
  // Every other part of this block is well formed, so only the deep domain can drop it.
  json deepDomain = json::parse(R"({"version":1,"domains":)" + deep + R"(,"outbounds":[]})");
  // Appended to the existing array in place, which leaves the deep value where it is.
  deepDomain["outbounds"].push_back(Outbound());
  // The first element of "domains" is another array instead of text, which is enough to drop the
  // block without walking the nesting.
  EXPECT_FALSE(VideoRouting::tryParse(deepDomain).has_value());
  // Shallow values, so the copies made by the initializer list are harmless, and dump() can print
  // them on failure.
  for (const json& value : {json(nullptr), json(1), json("x")}) {
    EXPECT_FALSE(VideoRouting::tryParse(value).has_value()) << value.dump();
  }
}

}  // namespace
