/*
 * Draws 16 random bytes and spells each as two hex digits, returning before any text is built when
 * the random source fails.
 */
#include "engine/kernel/controller_secret.h"

#include <array>
#include <cstdint>

#include "engine/platform/random_bytes.h"

namespace yunfan {

std::optional<std::string> CreateControllerSecret() {
  std::array<std::uint8_t, 16> bytes{};
  if (!FillRandomBytes(bytes)) return std::nullopt;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string secret;
  secret.reserve(2 * bytes.size());
  for (const auto byte : bytes) {
    // High half first: the byte 0x3A becomes "3a".
    secret.push_back(kDigits[byte >> 4]);
    secret.push_back(kDigits[byte & 0x0F]);
  }
  return secret;
}

}  // namespace yunfan
