/*
 * Computes physical memory as page count times page size, widened to 64 bits before the
 * multiplication.
 */
#include "platform/system_memory.h"

#include <unistd.h>

namespace kvs::platform {

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for a value it cannot give.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace kvs::platform
