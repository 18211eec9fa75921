#pragma once

namespace yunfan {

// One restore of the user's system proxy from the recovery journal by a fresh controller.
// True on success, including when there is nothing to restore.
bool RestoreUserProxy();

// Deletes the kernel configuration a dead instance left in the per-user runtime folder; errors
// are ignored.
void DeleteLeftOverKernelConfig();

}  // namespace yunfan
