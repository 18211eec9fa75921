/*
 * Pins down how EncodableValue compares, orders, converts and moves. Equality covers the held type
 * as well as the content, and the ordering has to be total because values serve as keys in
 * EncodableMap. FindMapEntry is checked on a map with mixed key types.
 */
#include "codec/encodable_value.h"

#include <gtest/gtest.h>

#include <limits>

namespace yunfan {
namespace {

TEST(EncodableValue, ComparesContainersDeeply) {
  const EncodableValue left = EncodableMap{{"list", EncodableList{1, "two", EncodableMap{}}}};
  const EncodableValue same = EncodableMap{{"list", EncodableList{1, "two", EncodableMap{}}}};
  // Differs from the others only in the innermost element, an empty list in place of an empty map.
  const EncodableValue other = EncodableMap{{"list", EncodableList{1, "two", EncodableList{}}}};
  EXPECT_EQ(left, same);
  EXPECT_NE(left, other);
  EXPECT_NE(EncodableValue(EncodableList{1}), EncodableValue(EncodableList{1, 1}));
}

// The type is part of the value: 1 as int32, as int64 and as a double are three different values,
// and an empty string is not null.
TEST(EncodableValue, TellsTypesApartEvenWithEqualNumbers) {
  EXPECT_NE(EncodableValue(std::int32_t{1}), EncodableValue(std::int64_t{1}));
  EXPECT_NE(EncodableValue(std::int32_t{1}), EncodableValue(1.0));
  EXPECT_NE(EncodableValue(true), EncodableValue(std::int32_t{1}));
  EXPECT_NE(EncodableValue(""), EncodableValue());
}

TEST(EncodableValue, StringLiteralsBecomeStrings) {
  // A char pointer converts to bool by a built-in conversion, so a literal could silently become
  // true without a constructor that prefers strings.
  EXPECT_TRUE(EncodableValue("tun").Is<std::string>());
}

// Doubles follow the IEEE total order so that any value, NaN included, can be a map key.
TEST(EncodableValue, OrdersDoublesTotally) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(EncodableValue(nan), EncodableValue(nan));
  EXPECT_NE(EncodableValue(0.0), EncodableValue(-0.0));
  EXPECT_LT(EncodableValue(-0.0), EncodableValue(0.0));
  EXPECT_LT(EncodableValue(-std::numeric_limits<double>::infinity()), EncodableValue(-1.0));

  // All three keys stay separate: NaN can be found again, and the two zeros do not collapse into
  // one entry.
  EncodableMap map{{nan, 1}, {0.0, 2}, {-0.0, 3}};
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(nan), EncodableValue(1));
}

TEST(EncodableValue, FindsMapEntriesByStringKeyOnly) {
  const EncodableMap map{{"port", 443}, {std::int32_t{7}, "seven"}, {EncodableValue(), "null"}};
  ASSERT_NE(FindMapEntry(map, "port"), nullptr);
  EXPECT_EQ(*FindMapEntry(map, "port"), EncodableValue(443));
  // The key here is the integer 7, which the text "7" must not match; likewise the null key is not
  // found by an empty string.
  EXPECT_EQ(FindMapEntry(map, "7"), nullptr);
  EXPECT_EQ(FindMapEntry(map, ""), nullptr);
  EXPECT_EQ(FindMapEntry(map, "Port"), nullptr);
}

TEST(EncodableValue, MovingLeavesTheSourceUsable) {
  EncodableValue source = EncodableList(1000, EncodableValue("payload"));
  // Taken before the move, so that the same address afterwards proves the buffer changed hands.
  const auto* elements = source.Get<EncodableList>().data();
  EncodableValue target = std::move(source);
  EXPECT_EQ(target.Get<EncodableList>().data(), elements);  // no element was copied
  // A moved-from value may still be assigned to, and then behaves like a new one.
  source = EncodableValue(1);
  EXPECT_EQ(source, EncodableValue(1));
}

}  // namespace
}  // namespace yunfan
