/*
 * Fills the buffer from getrandom, asking again for the remainder after a short read or an
 * interrupting signal.
 */
#include "engine/platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace yunfan {

bool FillRandomBytes(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  // An empty span skips the loop and succeeds.
  while (filled < bytes.size()) {
    const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    filled += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace yunfan
