/*
 * Closes WinHTTP handles and frees COM task memory for the owners in handles_win.h.
 */
#include "engine/platform/handles_win.h"

#include <objbase.h>
#include <winhttp.h>

namespace yunfan {

bool WinHttpHandleTraits::Close(Handle handle) {
  return ::WinHttpCloseHandle(handle) != FALSE;
}

bool TaskMemoryTraits::Close(Handle handle) {
  ::CoTaskMemFree(handle);
  // CoTaskMemFree returns nothing, so there is no failure to pass on.
  return true;
}

}  // namespace yunfan
