/*
 * Gives EncodableValue one deep total order and derives both equality and less-than from it, so
 * the two cannot disagree when std::map sorts keys. Compare looks at the held type first and at
 * the content second, recursing through CompareSequences for lists and maps. FindMapEntry relies
 * on the same order to look up a string key.
 */
#include "codec/encodable_value.h"

#include <bit>
#include <compare>

namespace yunfan {
namespace {

// IEEE 754 totalOrder on the bit pattern: flip all bits of negatives, the sign bit of the rest.
std::uint64_t TotalOrderKey(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  // Negatives end with a clear top bit and the rest with a set one, so -0.0 maps to
  // 0x7FFFFFFFFFFFFFFF, just below 0.0 at 0x8000000000000000.
  return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

std::strong_ordering Compare(const EncodableValue& left, const EncodableValue& right);

template <typename Container>
std::strong_ordering CompareSequences(const Container& left, const Container& right) {
  auto left_it = left.begin();
  auto right_it = right.begin();
  for (; left_it != left.end() && right_it != right.end(); ++left_it, ++right_it) {
    if constexpr (std::is_same_v<Container, EncodableMap>) {
      if (auto order = Compare(left_it->first, right_it->first); order != 0) return order;
      if (auto order = Compare(left_it->second, right_it->second); order != 0) return order;
    } else {
      if (auto order = Compare(*left_it, *right_it); order != 0) return order;
    }
  }
  // Reached only when one sequence is a prefix of the other; the shorter sorts first, so [1] comes
  // before [1, 2].
  return left.size() <=> right.size();
}

std::strong_ordering Compare(const EncodableValue& left, const EncodableValue& right) {
  // The type outranks the number: an int32 5 sorts before an int64 1. Equal indexes also guarantee
  // that the Get<T> on `right` below finds its type.
  if (left.index() != right.index()) return left.index() <=> right.index();
  return std::visit(
      [&right](const auto& left_value) -> std::strong_ordering {
        using T = std::decay_t<decltype(left_value)>;
        const auto& right_value = right.Get<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::strong_ordering::equal;
        } else if constexpr (std::is_same_v<T, double>) {
          return TotalOrderKey(left_value) <=> TotalOrderKey(right_value);
        } else if constexpr (std::is_same_v<T, EncodableList> || std::is_same_v<T, EncodableMap>) {
          return CompareSequences(left_value, right_value);
        } else {
          return left_value <=> right_value;
        }
      },
      left.variant());
}

}  // namespace

bool operator==(const EncodableValue& left, const EncodableValue& right) {
  return Compare(left, right) == 0;
}

bool operator<(const EncodableValue& left, const EncodableValue& right) {
  return Compare(left, right) < 0;
}

const EncodableValue* FindMapEntry(const EncodableMap& map, const std::string& key) {
  // The result points into `map`, so it is valid only while that entry stays there.
  const auto entry = map.find(EncodableValue(key));
  return entry == map.end() ? nullptr : &entry->second;
}

}  // namespace yunfan
