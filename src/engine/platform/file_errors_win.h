#pragma once

#include <windows.h>

namespace yunfan {

// Whether a Windows error from opening a file means "there is nothing at this path" (the file,
// its folder or its network share is missing or the name cannot exist), as opposed to "it is
// there but cannot be read".
bool IsNotFoundError(DWORD error);

}  // namespace yunfan
