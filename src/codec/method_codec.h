#pragma once

#include <string>

#include "codec/encodable_value.h"
#include "codec/value_codec.h"

namespace yunfan {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// The answer to a method call: a value, an error with code, message and details, or the empty
// reply meaning no handler implements the method.
class MethodResult {
 public:
  enum class Kind { kSuccess, kError, kNotImplemented };

  static MethodResult Success(EncodableValue value = {});
  static MethodResult Error(std::string code, std::string message = {},
                            EncodableValue details = {});
  static MethodResult NotImplemented();

  Kind kind() const { return kind_; }
  bool IsSuccess() const { return kind_ == Kind::kSuccess; }
  bool IsError() const { return kind_ == Kind::kError; }
  bool IsNotImplemented() const { return kind_ == Kind::kNotImplemented; }

  const EncodableValue& value() const { return value_; }  // null unless a success
  const std::string& error_code() const { return error_code_; }
  const std::string& error_message() const { return error_message_; }
  const EncodableValue& error_details() const { return error_details_; }

  friend bool operator==(const MethodResult&, const MethodResult&) = default;

 private:
  Kind kind_ = Kind::kNotImplemented;
  EncodableValue value_;
  std::string error_code_;
  std::string error_message_;
  EncodableValue error_details_;
};

ByteBuffer EncodeMethodCall(const MethodCall& call);
Decoded<MethodCall> DecodeMethodCall(std::span<const std::uint8_t> bytes);

// A not-implemented result encodes as the empty buffer.
ByteBuffer EncodeMethodResult(const MethodResult& result);
Decoded<MethodResult> DecodeMethodResult(std::span<const std::uint8_t> bytes);

}  // namespace yunfan
