#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/encodable_value.h"

namespace yunfan {

using ByteBuffer = std::vector<std::uint8_t>;

enum class DecodeError {
  kTruncated,          // the input ends inside a value
  kLengthTooLarge,     // a length or count needs more bytes than remain
  kUnknownTag,         // a type byte this codec never writes
  kTooDeep,            // containers nested deeper than kMaxDecodeDepth
  kTrailingBytes,      // bytes left after the outermost value
  kDuplicateKey,       // a map names the same key twice
  kMalformedEnvelope,  // a method call or reply of the wrong shape
};

struct DecodeFailure {
  DecodeError error = DecodeError::kTruncated;
  std::size_t offset = 0;  // byte position where decoding stopped
};

// Human-readable form, e.g. "unknown type tag at byte 3".
std::string DescribeDecodeFailure(const DecodeFailure& failure);

template <typename T>
struct Decoded {
  std::optional<T> value;  // set on success
  DecodeFailure failure;   // meaningful only without a value

  explicit operator bool() const { return value.has_value(); }
};

// Containers nested deeper than this are refused, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDecodeDepth = 64;

ByteBuffer EncodeValue(const EncodableValue& value);

// Decodes exactly one value that spans all of `bytes`. Never reads past the input and never
// allocates more than the input can justify.
Decoded<EncodableValue> DecodeValue(std::span<const std::uint8_t> bytes);

}  // namespace yunfan
