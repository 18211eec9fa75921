#include "desktop/window/freed_memory.h"

#include <windows.h>

namespace yunfan {

void ReturnFreedMemoryToSystem() {
  // The C runtime allocates from the process heap; compacting it decommits its large free blocks.
  ::HeapCompact(::GetProcessHeap(), 0);
}

void ReleaseFileBackedPages() {
  // A window hidden to the tray leaves its pages untouched for hours. Trimming the working set
  // moves them to the standby list, from which what is touched again returns without reading the
  // disk while the system has not reused it.
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1),
                             static_cast<SIZE_T>(-1));
}

}  // namespace yunfan
