/*
 * Checks the conversion of JSON into the encodable values passed on to the platform side, first
 * for single numbers and lists and then for a whole profile. The profile goes from JSON text
 * through RealityConfig and back to JSON before conversion, so its defaults and port truncation
 * show in the resulting map.
 */
#include "features/vpn/domain/encodable_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "features/vpn/domain/reality_config.h"

namespace {

using nlohmann::json;
using yunfan::EncodableList;
using yunfan::EncodableMap;
using yunfan::EncodableValue;
using yunfan::FindMapEntry;

TEST(EncodableJsonTest, IntegersTravelIn32BitsWhenTheyFitAndIn64BitsOtherwise) {
  const auto encoded = [](const char* text) {
    return encodableFromJson(nlohmann::ordered_json::parse(text));
  };
  EXPECT_EQ(encoded("443"), EncodableValue(std::int32_t{443}));
  // 2147483648 does not fit a 32-bit int, so the minimum is written as a subtraction. One below
  // it, and one above 2147483647, switch to 64 bits.
  EXPECT_EQ(encoded("-2147483648"), EncodableValue(std::int32_t{-2147483647 - 1}));
  EXPECT_EQ(encoded("2147483648"), EncodableValue(std::int64_t{2147483648}));
  EXPECT_EQ(encoded("-2147483649"), EncodableValue(std::int64_t{-2147483649}));
  EXPECT_EQ(encoded("9223372036854775807"), EncodableValue(std::int64_t{9223372036854775807}));
  EXPECT_EQ(encoded("1.5"), EncodableValue(1.5));
  EXPECT_EQ(encoded(R"([true,null,"香港"])"),
            EncodableValue(EncodableList{EncodableValue(true), EncodableValue(), "香港"}));
}

TEST(EncodableJsonTest, AProfileBecomesAStringKeyedMapWithItsPortAsA32BitValue) {
  const RealityConfig config = RealityConfig::fromJson(json::parse(
      R"({"address":"a","port":443.9,"uuid":"u","sni":"s","public_key":"k","video_routing":{
          "version":1,"domains":["youtube.com"],"outbounds":[{"address":"v","port":8443,
          "uuid":"0f8e3c1a-2b4d-4e6f-8a9b-0c1d2e3f4a5b","sni":"s",
          "public_key":"Y1Jx7bJ2q3kV9wNn8Hc4mP0sT6uL5aE-_zR2dF7gKhQ"}]}})"));
  const EncodableValue value = encodableFromJson(config.toJson());
  const auto* map = value.GetIf<EncodableMap>();
  ASSERT_NE(map, nullptr);
  // Twelve members that are written even when absent from the input, plus video_routing; flow is
  // left out.
  EXPECT_EQ(map->size(), 13u);
  // Reading the profile cut 443.9 to 443, so the port converts as an integer and not a double.
  EXPECT_EQ(*FindMapEntry(*map, "port"), EncodableValue(std::int32_t{443}));
  EXPECT_EQ(*FindMapEntry(*map, "fingerprint"), EncodableValue("chrome"));
  // An empty flow leaves no key at all, rather than an empty string.
  EXPECT_EQ(FindMapEntry(*map, "flow"), nullptr);
  const auto* routing = FindMapEntry(*map, "video_routing")->GetIf<EncodableMap>();
  ASSERT_NE(routing, nullptr);
  EXPECT_EQ(*FindMapEntry(*routing, "version"), EncodableValue(std::int32_t{1}));
  // Refers into `value`, which has to stay alive while it is used.
  const auto& outbound = FindMapEntry(*routing, "outbounds")->Get<EncodableList>().at(0);
  EXPECT_EQ(*FindMapEntry(outbound.Get<EncodableMap>(), "port"),
            EncodableValue(std::int32_t{8443}));
}

}  // namespace
