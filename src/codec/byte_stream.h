#pragma once

// Internal to the codec: the wire primitives shared by the value and method encodings.

#include <cstdint>
#include <span>
#include <string_view>

#include "codec/value_codec.h"

namespace yunfan::codec_internal {

enum Tag : std::uint8_t {
  kTagNull = 0,
  kTagTrue = 1,
  kTagFalse = 2,
  kTagInt32 = 3,
  kTagInt64 = 4,
  kTagDouble = 6,
  kTagString = 7,
  kTagList = 12,
  kTagMap = 13,
};

class ByteWriter {
 public:
  explicit ByteWriter(ByteBuffer& out) : out_(out) {}

  void PutByte(std::uint8_t byte) { out_.push_back(byte); }
  void PutLittleEndian(std::uint64_t value, int byte_count);
  void PutSize(std::uint64_t size);  // unsigned LEB128
  void PutBytes(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void PutValue(const EncodableValue& value);

 private:
  ByteBuffer& out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }
  bool AtEnd() const { return offset_ == bytes_.size(); }

  // Each returns false with `failure()` set, leaving the output unspecified.
  bool GetByte(std::uint8_t* byte);
  bool GetLittleEndian(int byte_count, std::uint64_t* value);
  // A length or count of items that each take at least `minimum_item_size` bytes.
  bool GetSize(std::size_t minimum_item_size, std::size_t* size);
  bool GetBytes(std::size_t count, std::string* out);
  bool GetValue(EncodableValue* value, int depth = 0);

  // Record a failure at the current position or at `offset`; both return false.
  bool Fail(DecodeError error);
  bool FailAt(std::size_t offset, DecodeError error);
  const DecodeFailure& failure() const { return failure_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  DecodeFailure failure_;
};

}  // namespace yunfan::codec_internal
