// Feeds arbitrary bytes to every decoder of the channel. Whatever decodes must encode back to
// bytes that decode to the same thing.

#include <cstdlib>

#include "codec/method_codec.h"
#include "codec/value_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  if (auto value = yunfan::DecodeValue(bytes)) {
    const auto again = yunfan::DecodeValue(yunfan::EncodeValue(*value.value));
    Check(again && *again.value == *value.value);
  }
  if (auto call = yunfan::DecodeMethodCall(bytes)) {
    const auto again = yunfan::DecodeMethodCall(yunfan::EncodeMethodCall(*call.value));
    Check(again && again.value->method == call.value->method &&
          again.value->arguments == call.value->arguments);
  }
  if (auto result = yunfan::DecodeMethodResult(bytes)) {
    const auto again = yunfan::DecodeMethodResult(yunfan::EncodeMethodResult(*result.value));
    Check(again && *again.value == *result.value);
  }
  return 0;
}
