#pragma once

#include <optional>
#include <string>

namespace yunfan {

// A fresh secret for the kernel's controller: 32 lower-case hex digits from 16 bytes of the
// system's cryptographic random generator, or nothing when the generator fails.
std::optional<std::string> CreateControllerSecret();

}  // namespace yunfan
