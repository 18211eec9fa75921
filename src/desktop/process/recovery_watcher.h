#pragma once

#include <string>
#include <vector>

namespace yunfan {

// In the interactive process, before any window: starts a second copy of this executable with
// "--watch-parent" and waits up to 5000 ms for it to confirm. False (and no watcher left
// running) when it could not be started or did not confirm in time.
bool StartRecoveryWatcher();

// The watcher process: confirms to its parent, waits for the parent to end, then, holding the
// single-instance lock, restores the user's proxy and deletes the left-over kernel
// configuration. 0 when the parent ended and the restore succeeded, 1 in every other case
// (a doubt about the parent's identity ends it before anything is touched).
int RunRecoveryWatcher(const std::vector<std::string>& arguments);

}  // namespace yunfan
