#include "desktop/window/freed_memory.h"

#include <malloc.h>

namespace yunfan {

void ReturnFreedMemoryToSystem() {
  // glibc keeps freed heap pages for reuse and returns only the top of the heap on its own; the
  // window-sized images freed on hiding lie inside it.
  malloc_trim(0);
}

}  // namespace yunfan
