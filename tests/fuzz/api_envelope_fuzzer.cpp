// An account-service answer: a status code (first two bytes) and a body. Only a 2xx answer is
// accepted, and judging and unwrapping it raise nothing but the application's own errors.

#include <nlohmann/json.hpp>

#include "app_fuzz_support.h"
#include "core/network/api_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int status = (data[0] << 8 | data[1]) % 600;
  const QString body = fuzz::Text(data + 2, size - 2);
  nlohmann::json decoded;
  const bool accepted = fuzz::Decodes(
      [&] { decoded = ApiEnvelope::ensureSuccess(status, body, QStringLiteral("fuzzing")); });
  if (!accepted) return 0;
  fuzz::Check(status >= 200 && status < 300);
  if (fuzz::Decodes([&] { return ApiEnvelope::dataObject(decoded); })) {
    fuzz::Check(decoded.is_object());
  }
  if (fuzz::Decodes([&] { return ApiEnvelope::dataList(decoded); })) {
    fuzz::Check(decoded.is_array() || decoded.is_object());
  }
  return 0;
}
