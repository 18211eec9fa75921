#pragma once

namespace yunfan {

// Hands memory the program has freed back to the system, so a window hidden to the tray stops
// counting the caches it dropped. Best effort: nothing to report on failure.
void ReturnFreedMemoryToSystem();

// Lets the system reclaim the resident pages of the libraries and fonts the program maps, which a
// hidden window leaves untouched for hours; what is touched again is read back from its file.
// Best effort, like the above.
void ReleaseFileBackedPages();

}  // namespace yunfan
