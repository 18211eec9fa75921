#pragma once

#include "engine/platform/handles_win.h"

namespace yunfan {

// A self-relative security descriptor built from an SDDL text; empty (with the thread's last
// error set) when the text cannot be converted.
UniqueLocalMemory SecurityDescriptorFromSddl(const wchar_t* sddl);

}  // namespace yunfan
