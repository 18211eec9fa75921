// A redeem answer: reading it and counting the days it added raise nothing but the
// application's own errors.

#include <nlohmann/json.hpp>

#include "app_fuzz_support.h"
#include "core/network/api_envelope.h"
#include "features/redeem/domain/redeem_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = fuzz::Json(data, size);
  if (!decoded) return 0;
  fuzz::Decodes([&] {
    const RedeemResult result = RedeemResult::fromJson(ApiEnvelope::dataObject(*decoded));
    fuzz::Check(result.expiresAt().isValid());
    static_cast<void>(result.addedDays());
  });
  return 0;
}
