// The stored update-dismissal record, which any earlier version or a damaged store may have
// left: reading never raises, and a record that reads writes back to one with the same code
// and instant.

#include "app_fuzz_support.h"
#include "features/updates/domain/update_dismissal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = readUpdateDismissal(fuzz::Text(data, size));
  if (!record || !record->at) return 0;
  const auto again = readUpdateDismissal(writeUpdateDismissal(record->code, *record->at));
  fuzz::Check(again && again->code == record->code && again->at == record->at);
  return 0;
}
