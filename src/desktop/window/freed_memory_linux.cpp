#include "desktop/window/freed_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace yunfan {

void ReturnFreedMemoryToSystem() {
  // glibc keeps freed heap pages for reuse and returns only the top of the heap on its own; the
  // window-sized images freed on hiding lie inside it.
  malloc_trim(0);
}

void ReleaseFileBackedPages() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::string permissions, offset, device, inode, path;
    fields >> std::hex >> start >> dash >> end >> permissions >> offset >> device >> inode >> path;
    // Only clean pages of files: the kernel drops them without writing anything. Written private
    // pages (relocations) would need swap, and anonymous memory is the heap's.
    if (path.empty() || path.front() != '/' || permissions.size() < 2 || permissions[1] == 'w')
      continue;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
  }
}

}  // namespace yunfan
