/*
 * Checks the envelopes that wrap method calls and their results around the value codec. A call is
 * an encoded method string followed by its encoded arguments. A reply starts with 0 and a value
 * for success, or with 1 and a code, message and details for an error, while an empty reply means
 * not implemented. Decoding must restore what was encoded and name the reason when it refuses.
 */
#include "codec/method_codec.h"

#include <gtest/gtest.h>

namespace yunfan {
namespace {

TEST(MethodCodec, RoundTripsCalls) {
  // Includes a call with an empty method name: the codec carries it and does not judge it.
  const MethodCall calls[] = {
      {"getTunnelState", EncodableValue()},
      {"connectReality", EncodableMap{{"address", "example.com"}, {"port", 443}}},
      {"", EncodableList{std::int64_t{1}}},
  };
  for (const auto& call : calls) {
    const auto decoded = DecodeMethodCall(EncodeMethodCall(call));
    ASSERT_TRUE(decoded) << DescribeDecodeFailure(decoded.failure);
    EXPECT_EQ(decoded.value->method, call.method);
    EXPECT_EQ(decoded.value->arguments, call.arguments);
  }
}

TEST(MethodCodec, RoundTripsEveryKindOfResult) {
  const MethodResult results[] = {
      MethodResult::Success(),
      MethodResult::Success(EncodableMap{{"requestedPermission", false}}),
      MethodResult::Error("vpn_busy", "A VPN operation is already in progress."),
      MethodResult::Error("mihomo_exited", "Mihomo exited during startup.", "1"),
      MethodResult::Error("", "", EncodableList{}),
      MethodResult::NotImplemented(),
  };
  for (const auto& result : results) {
    const auto decoded = DecodeMethodResult(EncodeMethodResult(result));
    ASSERT_TRUE(decoded) << DescribeDecodeFailure(decoded.failure);
    EXPECT_EQ(*decoded.value, result);
  }
}

TEST(MethodCodec, NotImplementedIsTheEmptyReply) {
  // Success without a value still writes its envelope byte and a null, so it cannot be confused
  // with the empty reply.
  EXPECT_TRUE(EncodeMethodResult(MethodResult::NotImplemented()).empty());
  EXPECT_FALSE(EncodeMethodResult(MethodResult::Success()).empty());
}

TEST(MethodCodec, KeepsErrorDetailsNullOrString) {
  // Omitted details become null, while details given as an empty string stay a string; a receiver
  // can tell the two apart.
  const auto null_details = DecodeMethodResult(EncodeMethodResult(MethodResult::Error("a", "b")));
  ASSERT_TRUE(null_details);
  EXPECT_TRUE(null_details.value->error_details().IsNull());
  const auto empty_text = DecodeMethodResult(EncodeMethodResult(MethodResult::Error("a", "b", "")));
  ASSERT_TRUE(empty_text);
  EXPECT_EQ(empty_text.value->error_details(), EncodableValue(""));
}

TEST(MethodCodec, RefusesMalformedEnvelopes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool is_call;
    DecodeError error;
  };
  // Tags inside the envelopes are those of the value codec: 0 null, 1 true, 3 int32, 7 string with
  // its length. So {1, 7, 0, 1, 0} is an error with an empty code whose message is the value true,
  // hence malformed, and {1, 7, 0, 7, 0} has an empty code and message but ends before the
  // details.
  const Case cases[] = {
      {"call without arguments", {7, 1, 'm'}, true, DecodeError::kTruncated},
      {"call whose method is not a string",
       {3, 1, 0, 0, 0, 0},
       true,
       DecodeError::kMalformedEnvelope},
      {"call with trailing bytes", {7, 1, 'm', 0, 0}, true, DecodeError::kTrailingBytes},
      {"empty call", {}, true, DecodeError::kTruncated},
      {"unknown reply envelope", {2, 0}, false, DecodeError::kMalformedEnvelope},
      {"success without a value", {0}, false, DecodeError::kTruncated},
      {"error code not a string", {1, 0, 7, 0, 0}, false, DecodeError::kMalformedEnvelope},
      {"error message not a string", {1, 7, 0, 1, 0}, false, DecodeError::kMalformedEnvelope},
      {"error without details", {1, 7, 0, 7, 0}, false, DecodeError::kTruncated},
      {"reply with trailing bytes", {0, 0, 9}, false, DecodeError::kTrailingBytes},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Calls and results decode to different types, so each case picks its decoder and takes out
    // the failure and the success flag separately.
    const auto failure = test.is_call ? DecodeMethodCall(test.bytes).failure
                                      : DecodeMethodResult(test.bytes).failure;
    const bool decoded = test.is_call ? static_cast<bool>(DecodeMethodCall(test.bytes))
                                      : static_cast<bool>(DecodeMethodResult(test.bytes));
    // Stops here on an unexpected success, when the failure would carry no meaning.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(failure.error, test.error) << DescribeDecodeFailure(failure);
  }
}

}  // namespace
}  // namespace yunfan
