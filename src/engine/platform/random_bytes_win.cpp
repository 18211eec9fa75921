#include "engine/platform/random_bytes.h"

#include <windows.h>
// Included after windows.h, which defines its types.
#include <bcrypt.h>

namespace yunfan {

bool FillRandomBytes(std::span<std::uint8_t> bytes) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace yunfan
