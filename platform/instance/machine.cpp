/*
 * Answers questions about the running machine through lambdas that capture nothing and ask the
 * system anew on each call; a failed call yields a fallback value.
 */
#include "platform/instance/machine.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include "platform/system_memory.h"

namespace kvs::platform {

MachineQueries MachineQueries::System() {
  MachineQueries q;
  q.physicalMemory = [] { return PhysicalMemoryBytes(); };
  q.freeSpace = [](const std::string& path) -> int64_t {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return -1;
    // The product of two 64-bit counts can pass 64 bits, so it is formed in 128 and capped; a
    // wrapped one could read as the -1 of a failed query.
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(st.f_bavail) * static_cast<unsigned __int128>(st.f_frsize);
    return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX
                                                             : static_cast<int64_t>(bytes);
  };
  q.memoryStatus = [] {
    MemoryStatus status;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
      // sysinfo counts in units of mem_unit bytes; a zero unit is taken as 1 so the totals
      // survive.
      const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
      status.totalPhysical = info.totalram * unit;
      status.availablePhysical = (info.freeram + info.bufferram) * unit;
      status.totalSwap = info.totalswap * unit;
      status.availableSwap = info.freeswap * unit;
    }
    return status;
  };
  q.systemName = [] {
    struct utsname name {};
    if (uname(&name) != 0) return std::string("Unknown OS");
    return std::string(name.sysname) + " " + name.release;
  };
  return q;
}

}  // namespace kvs::platform
