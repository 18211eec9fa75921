#pragma once

namespace yunfan {

// Hands memory the program has freed back to the system, so a window hidden to the tray stops
// counting the caches it dropped. Best effort: nothing to report on failure.
void ReturnFreedMemoryToSystem();

}  // namespace yunfan
