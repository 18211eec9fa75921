// The bound-devices answer: reading it raises nothing but the application's own errors.

#include <nlohmann/json.hpp>

#include "app_fuzz_support.h"
#include "core/network/api_envelope.h"
#include "features/devices/domain/device_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = fuzz::Json(data, size);
  if (!decoded) return 0;
  fuzz::Decodes([&] {
    const DeviceSnapshot snapshot = DeviceSnapshot::fromJson(ApiEnvelope::dataObject(*decoded));
    // A blank name reads as the default one.
    for (const BoundDevice& device : snapshot.devices) {
      fuzz::Check(!device.deviceName().trimmed().isEmpty());
    }
  });
  return 0;
}
