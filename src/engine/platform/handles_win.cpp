#include "engine/platform/handles_win.h"

#include <objbase.h>
#include <winhttp.h>

namespace yunfan {

void WinHttpHandleTraits::Close(Handle handle) {
  ::WinHttpCloseHandle(handle);
}

void TaskMemoryTraits::Close(Handle handle) {
  ::CoTaskMemFree(handle);
}

}  // namespace yunfan
