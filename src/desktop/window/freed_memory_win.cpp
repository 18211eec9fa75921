#include "desktop/window/freed_memory.h"

#include <windows.h>

namespace yunfan {

void ReturnFreedMemoryToSystem() {
  // The C runtime allocates from the process heap; compacting it decommits its large free blocks.
  ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace yunfan
