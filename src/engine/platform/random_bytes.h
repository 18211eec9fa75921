#pragma once

#include <cstdint>
#include <span>

namespace yunfan {

// Fills `bytes` from the system's cryptographic random generator; false when it fails.
bool FillRandomBytes(std::span<std::uint8_t> bytes);

}  // namespace yunfan
