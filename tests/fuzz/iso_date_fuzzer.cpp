// ISO-8601 text: whatever parses names an instant that the UTC writer can write and that reads
// back to the same instant.

#include "app_fuzz_support.h"
#include "core/utils/iso_date_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = parseIsoDateTime(fuzz::Text(data, size));
  if (!parsed) return 0;
  fuzz::Check(parsed->isValid());
  const QString written = formatIsoDateTimeUtc(*parsed);
  fuzz::Check(written.endsWith(QLatin1Char('Z')));
  const auto again = parseIsoDateTime(written);
  fuzz::Check(again && *again == *parsed);
  return 0;
}
