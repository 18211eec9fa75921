/*
 * Writes and reads values in a tagged binary format: a type byte, then a payload whose length is
 * fixed by the type or given by a size prefix. PutValue and GetValue recurse through lists and
 * maps and must agree on every tag and layout. The reader moves one offset forward through the
 * input, and a failed step returns false up through its callers, leaving the error and position in
 * failure(). EncodeValue and DecodeValue wrap this for one whole value.
 */
#include "codec/value_codec.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "codec/byte_stream.h"

namespace yunfan {

namespace codec_internal {
namespace {
// Caps the elements reserved up front for a list, not its length; longer lists grow as elements
// are decoded.
constexpr std::size_t kListReserveLimit = 1024;
}  // namespace

// Writes the low `byte_count` bytes, lowest first, and drops the rest: 0x0102 with a count of 4
// gives 02 01 00 00. The count must not exceed 8, or the shift would pass the width of `value`.
void ByteWriter::PutLittleEndian(std::uint64_t value, int byte_count) {
  for (int i = 0; i < byte_count; ++i) {
    out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void ByteWriter::PutSize(std::uint64_t size) {
  while (size >= 0x80) {
    // The cast keeps the low seven bits plus the flag that more bytes follow. 300 is written as
    // AC, then 300 >> 7 = 2 is written as 02.
    out_.push_back(static_cast<std::uint8_t>(size | 0x80));
    size >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(size));
}

void ByteWriter::PutValue(const EncodableValue& value) {
  std::visit(
      [this](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          PutByte(kTagNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          // The tag alone carries the bool; no payload follows.
          PutByte(item ? kTagTrue : kTagFalse);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          PutByte(kTagInt32);
          PutLittleEndian(static_cast<std::uint32_t>(item), 4);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          PutByte(kTagInt64);
          PutLittleEndian(static_cast<std::uint64_t>(item), 8);
        } else if constexpr (std::is_same_v<T, double>) {
          PutByte(kTagDouble);
          // Copies the bit pattern, so -0.0 and NaN payloads survive the round trip.
          PutLittleEndian(std::bit_cast<std::uint64_t>(item), 8);
        } else if constexpr (std::is_same_v<T, std::string>) {
          PutByte(kTagString);
          // The size counts bytes, not characters.
          PutSize(item.size());
          PutBytes(item);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          PutByte(kTagList);
          PutSize(item.size());
          for (const auto& element : item) PutValue(element);
        } else {
          // A new alternative in Variant stops the build here instead of being encoded as a map.
          static_assert(std::is_same_v<T, EncodableMap>);
          PutByte(kTagMap);
          PutSize(item.size());
          // The map iterates in key order, so equal maps give the same bytes whatever order their
          // entries were inserted in.
          for (const auto& [key, entry] : item) {
            PutValue(key);
            PutValue(entry);
          }
        }
      },
      value.variant());
}

bool ByteReader::Fail(DecodeError error) {
  return FailAt(offset_, error);
}

bool ByteReader::FailAt(std::size_t offset, DecodeError error) {
  failure_ = {error, offset};
  return false;
}

bool ByteReader::GetByte(std::uint8_t* byte) {
  if (AtEnd()) return Fail(DecodeError::kTruncated);
  *byte = bytes_[offset_++];
  return true;
}

bool ByteReader::GetLittleEndian(int byte_count, std::uint64_t* value) {
  // Checked before any byte is taken, so a truncated number is reported at its first byte and the
  // offset stays there.
  if (remaining() < static_cast<std::size_t>(byte_count)) return Fail(DecodeError::kTruncated);
  *value = 0;
  for (int i = 0; i < byte_count; ++i) {
    *value |= std::uint64_t{bytes_[offset_++]} << (8 * i);
  }
  return true;
}

// `minimum_item_size` must not be zero, as the remaining byte count is divided by it. Dividing
// also avoids the overflow that multiplying a huge count could cause: with 10 bytes left and items
// of at least 2, a count of 5 passes and 6 fails.
bool ByteReader::GetSize(std::size_t minimum_item_size, std::size_t* size) {
  std::uint64_t result = 0;
  // Each byte adds seven bits, lowest first: AC 02 gives 44 + (2 << 7) = 300. The loop ends by
  // shift 63, because a byte accepted there is 0 or 1 and has no continuation bit.
  for (int shift = 0;; shift += 7) {
    std::uint8_t byte = 0;
    if (!GetByte(&byte)) return false;
    // The tenth byte may carry only the top bit of a 64-bit size.
    if (shift == 63 && byte > 1) return Fail(DecodeError::kLengthTooLarge);
    result |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  // Checked before any allocation: a count can never exceed what the rest of the input holds.
  if (result > remaining() / minimum_item_size) return Fail(DecodeError::kLengthTooLarge);
  *size = static_cast<std::size_t>(result);
  return true;
}

bool ByteReader::GetBytes(std::size_t count, std::string* out) {
  if (remaining() < count) return Fail(DecodeError::kTruncated);
  out->assign(reinterpret_cast<const char*>(bytes_.data() + offset_), count);
  offset_ += count;
  return true;
}

bool ByteReader::GetValue(EncodableValue* value, int depth) {
  // Kept because reading the tag moves the offset on, while unknown tags and excess depth are
  // reported at the tag itself.
  const std::size_t tag_offset = offset_;
  std::uint8_t tag = 0;
  if (!GetByte(&tag)) return false;
  std::uint64_t raw = 0;
  std::size_t size = 0;
  switch (tag) {
    case kTagNull:
      *value = EncodableValue();
      return true;
    case kTagTrue:
    case kTagFalse:
      *value = EncodableValue(tag == kTagTrue);
      return true;
    case kTagInt32:
      // The four bytes fill the low half of `raw`; narrowing to 32 bits before the signed cast
      // turns FF FF FF FF into -1 rather than 4294967295.
      if (!GetLittleEndian(4, &raw)) return false;
      *value = EncodableValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)));
      return true;
    case kTagInt64:
      if (!GetLittleEndian(8, &raw)) return false;
      *value = EncodableValue(static_cast<std::int64_t>(raw));
      return true;
    case kTagDouble:
      if (!GetLittleEndian(8, &raw)) return false;
      *value = EncodableValue(std::bit_cast<double>(raw));
      return true;
    case kTagString: {
      std::string text;
      // With a minimum of one byte per item, GetSize has already refused any length beyond the
      // remaining input.
      if (!GetSize(/*minimum_item_size=*/1, &size) || !GetBytes(size, &text)) return false;
      *value = EncodableValue(std::move(text));
      return true;
    }
    case kTagList: {
      // `depth` counts the enclosing containers and starts at 0, so 64 nested containers decode
      // and the 65th is refused. Scalars inside the innermost one are still accepted.
      if (depth >= kMaxDecodeDepth) return FailAt(tag_offset, DecodeError::kTooDeep);
      if (!GetSize(/*minimum_item_size=*/1, &size)) return false;
      EncodableList list;
      // Nested lists could each claim the whole remaining input; growing on demand keeps
      // memory proportional to the values actually present.
      list.reserve(std::min<std::size_t>(size, kListReserveLimit));
      for (std::size_t i = 0; i < size; ++i) {
        // Decodes straight into the new element. Its address holds during the recursion because
        // the nested call does not touch this list.
        if (!GetValue(&list.emplace_back(), depth + 1)) return false;
      }
      *value = EncodableValue(std::move(list));
      return true;
    }
    case kTagMap: {
      if (depth >= kMaxDecodeDepth) return FailAt(tag_offset, DecodeError::kTooDeep);
      // An entry takes at least two bytes, one tag for the key and one for its value.
      if (!GetSize(/*minimum_item_size=*/2, &size)) return false;
      EncodableMap map;
      for (std::size_t i = 0; i < size; ++i) {
        // Lets a duplicate be reported at the repeated key instead of after its value: in 0D 02 00
        // 00 00 00 the second null key is at byte 4. Keys match by the deep comparison, so an
        // int32 1 and an int64 1 are different keys.
        const std::size_t key_offset = offset_;
        EncodableValue key;
        EncodableValue entry;
        if (!GetValue(&key, depth + 1) || !GetValue(&entry, depth + 1)) return false;
        // Refusing duplicates keeps decoding one-to-one: no entry is silently dropped.
        if (!map.emplace(std::move(key), std::move(entry)).second) {
          return FailAt(key_offset, DecodeError::kDuplicateKey);
        }
      }
      *value = EncodableValue(std::move(map));
      return true;
    }
    default:
      // Covers the gaps between assigned tags, such as 5, as well as larger numbers.
      return FailAt(tag_offset, DecodeError::kUnknownTag);
  }
}

}  // namespace codec_internal

std::string DescribeDecodeFailure(const DecodeFailure& failure) {
  const char* what = "";
  switch (failure.error) {
    case DecodeError::kTruncated:
      what = "truncated input";
      break;
    case DecodeError::kLengthTooLarge:
      what = "length larger than the remaining input";
      break;
    case DecodeError::kUnknownTag:
      what = "unknown type tag";
      break;
    case DecodeError::kTooDeep:
      what = "values nested too deeply";
      break;
    case DecodeError::kTrailingBytes:
      what = "trailing bytes after the value";
      break;
    case DecodeError::kDuplicateKey:
      what = "duplicate map key";
      break;
    case DecodeError::kMalformedEnvelope:
      what = "malformed method envelope";
      break;
  }
  // The offset counts from zero at the start of the buffer that was decoded.
  return std::string(what) + " at byte " + std::to_string(failure.offset);
}

ByteBuffer EncodeValue(const EncodableValue& value) {
  ByteBuffer bytes;
  codec_internal::ByteWriter(bytes).PutValue(value);
  return bytes;
}

Decoded<EncodableValue> DecodeValue(std::span<const std::uint8_t> bytes) {
  codec_internal::ByteReader reader(bytes);
  EncodableValue value;
  if (!reader.GetValue(&value)) return {std::nullopt, reader.failure()};
  // The failure points at the first unread byte: 00 00 holds a null followed by a leftover at byte
  // 1.
  if (!reader.AtEnd()) {
    reader.Fail(DecodeError::kTrailingBytes);
    return {std::nullopt, reader.failure()};
  }
  return {std::move(value), {}};
}

}  // namespace yunfan
