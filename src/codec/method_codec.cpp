/*
 * Encodes and decodes method calls and their replies on top of the tagged value format. A call is
 * two consecutive values, the method name and the arguments; a reply is an envelope byte followed
 * by one value or three, or no bytes at all. The decoders read fields in the order the encoders
 * write them, refuse leftover input, and hand the reader's recorded failure out through Decoded.
 */
#include "codec/method_codec.h"

#include "codec/byte_stream.h"

namespace yunfan {
namespace {

using codec_internal::ByteReader;
using codec_internal::ByteWriter;

// These numbers go on the wire, so both ends must agree on them. Not implemented has no tag
// because it is the empty buffer.
enum EnvelopeTag : std::uint8_t {
  kEnvelopeSuccess = 0,
  kEnvelopeError = 1,
};

// For errors found at this level: records `error` at the reader's current position before
// returning it.
template <typename T>
Decoded<T> Failed(ByteReader& reader, DecodeError error) {
  reader.Fail(error);
  return {std::nullopt, reader.failure()};
}

// For errors the reader has already recorded, whose kind and offset must be kept.
template <typename T>
Decoded<T> Failed(const ByteReader& reader) {
  return {std::nullopt, reader.failure()};
}

// Reads a value that must be a string, as the method name and the error code and message are.
bool GetString(ByteReader& reader, std::string* out) {
  EncodableValue value;
  if (!reader.GetValue(&value)) return false;
  auto* text = value.GetIf<std::string>();
  // The value has been consumed by now, so the failure points just past it: an int32 at byte 0 in
  // place of a method name is reported at byte 5.
  if (text == nullptr) return reader.Fail(DecodeError::kMalformedEnvelope);
  *out = std::move(*text);
  return true;
}

}  // namespace

MethodResult MethodResult::Success(EncodableValue value) {
  MethodResult result;
  result.kind_ = Kind::kSuccess;
  result.value_ = std::move(value);
  return result;
}

MethodResult MethodResult::Error(std::string code, std::string message, EncodableValue details) {
  MethodResult result;
  result.kind_ = Kind::kError;
  result.error_code_ = std::move(code);
  result.error_message_ = std::move(message);
  result.error_details_ = std::move(details);
  return result;
}

MethodResult MethodResult::NotImplemented() {
  // Relies on the default kind being kNotImplemented.
  return MethodResult();
}

ByteBuffer EncodeMethodCall(const MethodCall& call) {
  ByteBuffer bytes;
  ByteWriter writer(bytes);
  // The name is written as a tagged string with no envelope before it: method "ab" with null
  // arguments gives 07 02 61 62 00.
  writer.PutValue(EncodableValue(call.method));
  writer.PutValue(call.arguments);
  return bytes;
}

Decoded<MethodCall> DecodeMethodCall(std::span<const std::uint8_t> bytes) {
  ByteReader reader(bytes);
  MethodCall call;
  // The short circuit stops at the first failure, so a bad name is reported before the arguments
  // are touched.
  if (!GetString(reader, &call.method) || !reader.GetValue(&call.arguments)) {
    return Failed<MethodCall>(reader);
  }
  if (!reader.AtEnd()) return Failed<MethodCall>(reader, DecodeError::kTrailingBytes);
  return {std::move(call), {}};
}

ByteBuffer EncodeMethodResult(const MethodResult& result) {
  ByteBuffer bytes;
  ByteWriter writer(bytes);
  switch (result.kind()) {
    case MethodResult::Kind::kNotImplemented:
      // Writes nothing; the empty buffer is itself the answer.
      break;
    case MethodResult::Kind::kSuccess:
      writer.PutByte(kEnvelopeSuccess);
      writer.PutValue(result.value());
      break;
    case MethodResult::Kind::kError:
      writer.PutByte(kEnvelopeError);
      writer.PutValue(EncodableValue(result.error_code()));
      writer.PutValue(EncodableValue(result.error_message()));
      // Details are written even when null, as one tag byte, since the decoder expects three
      // values after an error tag.
      writer.PutValue(result.error_details());
      break;
  }
  return bytes;
}

Decoded<MethodResult> DecodeMethodResult(std::span<const std::uint8_t> bytes) {
  // Handled before reading, which also means that the GetByte below has a byte to read and its
  // result need not be checked.
  if (bytes.empty()) return {MethodResult::NotImplemented(), {}};
  ByteReader reader(bytes);
  std::uint8_t envelope = 0;
  reader.GetByte(&envelope);
  MethodResult result;
  if (envelope == kEnvelopeSuccess) {
    EncodableValue value;
    if (!reader.GetValue(&value)) return Failed<MethodResult>(reader);
    result = MethodResult::Success(std::move(value));
  } else if (envelope == kEnvelopeError) {
    std::string code;
    std::string message;
    EncodableValue details;
    if (!GetString(reader, &code) || !GetString(reader, &message) || !reader.GetValue(&details)) {
      return Failed<MethodResult>(reader);
    }
    result = MethodResult::Error(std::move(code), std::move(message), std::move(details));
  } else {
    // The envelope byte has already been read, so this failure is reported at byte 1.
    return Failed<MethodResult>(reader, DecodeError::kMalformedEnvelope);
  }
  // Applies to both envelopes: a reply must end exactly where its last value does.
  if (!reader.AtEnd()) return Failed<MethodResult>(reader, DecodeError::kTrailingBytes);
  return {std::move(result), {}};
}

}  // namespace yunfan
