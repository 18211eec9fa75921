/*
 * Tests the binary form of EncodableValue in both directions. A shared set of sample values is
 * encoded and decoded back, cut at every length and randomly damaged. Fixed byte tables pin the
 * layout and the exact error and offset for malformed input. Each value is a tag byte followed by
 * its payload, with strings, lists and maps carrying a size first, and the decoder must consume
 * the input exactly.
 */
#include "codec/value_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace yunfan {
namespace {

using ::testing::ElementsAreArray;

// Builds lists nested to the given depth, counting the innermost empty one: depth 1 gives [],
// depth 3 gives [[[]]]. The loop starts at 1 because the first list already exists.
EncodableValue NestedLists(int depth) {
  EncodableValue value = EncodableList{};
  for (int i = 1; i < depth; ++i) value = EncodableList{std::move(value)};
  return value;
}

// Shared by the round-trip, truncation and damage tests, so a value added here is covered by all
// three. It takes in the limits of each number type, text with embedded zero bytes, mixed map keys
// and the deepest nesting the decoder accepts.
std::vector<EncodableValue> SampleValues() {
  using Limits32 = std::numeric_limits<std::int32_t>;
  using Limits64 = std::numeric_limits<std::int64_t>;
  using LimitsDouble = std::numeric_limits<double>;
  return {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(std::int32_t{0}),
      EncodableValue(std::int32_t{-1}),
      EncodableValue(Limits32::min()),
      EncodableValue(Limits32::max()),
      EncodableValue(std::int64_t{443}),
      EncodableValue(std::int64_t{Limits32::max()} + 1),
      EncodableValue(Limits64::min()),
      EncodableValue(Limits64::max()),
      EncodableValue(0.0),
      EncodableValue(-0.0),
      EncodableValue(443.0),
      EncodableValue(LimitsDouble::denorm_min()),
      EncodableValue(LimitsDouble::max()),
      EncodableValue(LimitsDouble::infinity()),
      EncodableValue(-LimitsDouble::infinity()),
      EncodableValue(LimitsDouble::quiet_NaN()),
      EncodableValue(""),
      EncodableValue("vless"),
      EncodableValue("云帆 VPN，已抵彼岸"),
      EncodableValue(std::string("a\0b\0", 4)),
      EncodableValue(std::string(300, 'x')),  // a length that needs two size bytes
      EncodableValue(EncodableList{}),
      EncodableValue(EncodableMap{}),
      EncodableValue(EncodableList{1, std::int64_t{2}, "three", EncodableList{EncodableValue()}}),
      EncodableValue(EncodableMap{
          {"address", "example.com"},
          {"port", 443},
          {std::int64_t{7}, EncodableList{true, 1.5}},
          {EncodableList{}, EncodableMap{{"nested", EncodableMap{{false, "deep"}}}}},
      }),
      NestedLists(kMaxDecodeDepth),
  };
}

TEST(ValueCodec, RoundTripsEveryKindOfValue) {
  for (const auto& value : SampleValues()) {
    const auto bytes = EncodeValue(value);
    const auto decoded = DecodeValue(bytes);
    ASSERT_TRUE(decoded) << DescribeDecodeFailure(decoded.failure);
    // The index names the held type, so an int32 returned as an int64 would be caught here with a
    // clear message.
    EXPECT_EQ(decoded.value->index(), value.index());
    EXPECT_EQ(*decoded.value, value);
    // Encoding the decoded value again must give identical bytes, so nothing in the form depends
    // on how the value was built.
    EXPECT_EQ(EncodeValue(*decoded.value), bytes);
  }
}

TEST(ValueCodec, KeepsNanAndSignedZeroExact) {
  const auto nan = DecodeValue(EncodeValue(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(nan);
  // Uses isnan and signbit rather than ==, since NaN never equals itself and -0.0 == 0.0 for plain
  // doubles.
  EXPECT_TRUE(std::isnan(nan.value->Get<double>()));
  const auto negative_zero = DecodeValue(EncodeValue(-0.0));
  ASSERT_TRUE(negative_zero);
  EXPECT_TRUE(std::signbit(negative_zero.value->Get<double>()));
}

TEST(ValueCodec, KeepsThirtyTwoAndSixtyFourBitIntegersApart) {
  // 5 would fit in 32 bits, but the encoder must not narrow it.
  const auto small = DecodeValue(EncodeValue(std::int64_t{5}));
  ASSERT_TRUE(small);
  EXPECT_TRUE(small.value->Is<std::int64_t>());
  EXPECT_NE(*small.value, EncodableValue(std::int32_t{5}));
}

// The layout is shared by two programs that may be built apart, so it must not drift.
TEST(ValueCodec, WritesTheDocumentedLayout) {
  struct Case {
    EncodableValue value;
    std::vector<std::uint8_t> bytes;
  };
  // Numbers are little-endian: -2 as int32 is FE FF FF FF, and 1.0, whose bits are
  // 0x3FF0000000000000, ends in F0 3F. A list or map writes its element or entry count and then
  // its contents, so {"k": true} is 13, 1, the key 7 1 'k', and the value 1.
  const Case cases[] = {
      {EncodableValue(), {0}},
      {EncodableValue(true), {1}},
      {EncodableValue(false), {2}},
      {EncodableValue(std::int32_t{-2}), {3, 0xFE, 0xFF, 0xFF, 0xFF}},
      {EncodableValue(std::int64_t{0x0102030405060708}), {4, 8, 7, 6, 5, 4, 3, 2, 1}},
      {EncodableValue(1.0), {6, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {EncodableValue("ab"), {7, 2, 'a', 'b'}},
      {EncodableValue(EncodableList{}), {12, 0}},
      {EncodableValue(EncodableList{std::int32_t{1}, EncodableValue()}), {12, 2, 3, 1, 0, 0, 0, 0}},
      {EncodableValue(EncodableMap{{"k", true}}), {13, 1, 7, 1, 'k', 1}},
  };
  for (const auto& test : cases) {
    EXPECT_THAT(EncodeValue(test.value), ElementsAreArray(test.bytes));
  }
  // Sizes hold seven bits per byte, lowest first, with the top bit set when more follow. 128 is
  // the first size that needs two bytes: 0x80 and then 1.
  const auto long_text = EncodeValue(std::string(128, 'z'));
  EXPECT_THAT(std::vector(long_text.begin(), long_text.begin() + 3),
              ElementsAreArray({7, 0x80, 1}));
}

TEST(ValueCodec, RefusesMalformedInput) {
  // The offset is part of the contract: it says where in the input the decoder gave up.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DecodeError error;
    std::size_t offset;
  };
  // kMaxDecodeDepth + 1 lists of one element each, innermost empty.
  std::vector<std::uint8_t> nested;
  // Each pair opens a list of one element, so the list at nesting index n starts at byte 2n. The
  // first one past the cap has index kMaxDecodeDepth, which gives the offset 2 * kMaxDecodeDepth
  // expected below.
  for (int i = 0; i <= kMaxDecodeDepth; ++i) nested.insert(nested.end(), {12, 1});
  nested.insert(nested.end(), {12, 0});

  // Sizes are checked against the bytes left, right after they are read: {7, 5, 'a', 'b'} asks for
  // five bytes with two left and fails at byte 2. A map entry needs at least two bytes, so a count
  // of 2 with two bytes left is refused as well. A cut number is reported at the start of its
  // payload, and a repeated key where the second copy begins, byte 6 in that case.
  const Case cases[] = {
      {"empty input", {}, DecodeError::kTruncated, 0},
      {"int32 cut short", {3, 1, 2}, DecodeError::kTruncated, 1},
      {"int64 cut short", {4, 1, 2, 3, 4, 5, 6, 7}, DecodeError::kTruncated, 1},
      {"double cut short", {6, 0}, DecodeError::kTruncated, 1},
      {"string longer than the input", {7, 5, 'a', 'b'}, DecodeError::kLengthTooLarge, 2},
      {"size cut short", {7, 0x80}, DecodeError::kTruncated, 2},
      {"absurd size",
       {7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       DecodeError::kLengthTooLarge,
       11},
      {"size beyond 64 bits",
       {7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       DecodeError::kLengthTooLarge,
       11},
      {"list count beyond the input",
       {12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0},
       DecodeError::kLengthTooLarge,
       6},
      {"map count beyond the input", {13, 2, 0, 0}, DecodeError::kLengthTooLarge, 2},
      {"map without its last value", {13, 1, 7, 1, 'k'}, DecodeError::kTruncated, 5},
      {"unknown tag", {5}, DecodeError::kUnknownTag, 0},
      {"unknown tag inside a list", {12, 2, 0, 200}, DecodeError::kUnknownTag, 3},
      {"trailing garbage", {0, 0}, DecodeError::kTrailingBytes, 1},
      {"duplicate map key", {13, 2, 7, 1, 'k', 1, 7, 1, 'k', 2}, DecodeError::kDuplicateKey, 6},
      {"nesting past the cap", nested, DecodeError::kTooDeep, 2 * kMaxDecodeDepth},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto decoded = DecodeValue(test.bytes);
    // The failure fields below only have meaning when decoding was refused.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.failure.error, test.error) << DescribeDecodeFailure(decoded.failure);
    EXPECT_EQ(decoded.failure.offset, test.offset) << DescribeDecodeFailure(decoded.failure);
  }
}

TEST(ValueCodec, DescribesFailuresWithTheirPosition) {
  EXPECT_EQ(DescribeDecodeFailure({DecodeError::kUnknownTag, 3}), "unknown type tag at byte 3");
  EXPECT_EQ(DescribeDecodeFailure({DecodeError::kTrailingBytes, 1}),
            "trailing bytes after the value at byte 1");
}

TEST(ValueCodec, RefusesEveryTruncationOfAValidEncoding) {
  for (const auto& value : SampleValues()) {
    const auto bytes = EncodeValue(value);
    // Runs from the empty prefix up to one byte short of the whole, since the full length is the
    // only one that may decode.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      const auto decoded = DecodeValue(std::span(bytes.data(), length));
      EXPECT_FALSE(decoded) << "prefix of " << length << " of " << bytes.size() << " bytes";
    }
  }
}

// Random damage must only ever decode to something that encodes back to the same value.
TEST(ValueCodec, SurvivesRandomlyDamagedInput) {
  // The fixed seed makes the same damage on each run, so a failure can be reproduced.
  std::mt19937 random(20261214);
  const auto samples = SampleValues();
  int decoded_count = 0;
  for (int round = 0; round < 20000; ++round) {
    auto bytes = EncodeValue(samples[random() % samples.size()]);
    // One to four edits per round; each overwrites, removes or inserts a byte with equal chance.
    const int edits = 1 + static_cast<int>(random() % 4);
    // Removals can leave a short encoding empty, and the remainder below would then divide by
    // zero.
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0:
          bytes[at] = static_cast<std::uint8_t>(random());
          break;
        case 1:
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<std::uint8_t>(random()));
      }
    }
    const auto decoded = DecodeValue(bytes);
    // Refusal is a proper outcome for damaged bytes; only what was accepted is checked further.
    if (!decoded) continue;
    ++decoded_count;
    // Compares values rather than bytes, as the promise is about the decoded meaning and not about
    // the damaged input.
    const auto again = DecodeValue(EncodeValue(*decoded.value));
    ASSERT_TRUE(again);
    ASSERT_EQ(*again.value, *decoded.value);
  }
  // Guards against a vacuous pass: if every damaged input were refused, the comparison above would
  // never have run.
  EXPECT_GT(decoded_count, 0);
}

}  // namespace
}  // namespace yunfan
