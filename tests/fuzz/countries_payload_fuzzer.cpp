// The region catalogue as the repository reads it: every object entry it accepts must write
// back to JSON that reads the same.

#include <nlohmann/json.hpp>

#include "app_fuzz_support.h"
#include "core/network/api_envelope.h"
#include "features/countries/domain/country_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = fuzz::Json(data, size);
  if (!decoded) return 0;
  fuzz::Decodes([&] {
    for (const nlohmann::json& entry : ApiEnvelope::dataList(*decoded)) {
      if (!entry.is_object()) continue;
      fuzz::Decodes([&] {
        const CountrySummary country = CountrySummary::fromJson(entry);
        fuzz::Check(CountrySummary::fromJson(fuzz::Reread(country.toJson())) == country);
      });
    }
  });
  return 0;
}
