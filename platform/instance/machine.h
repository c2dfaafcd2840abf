// What the start-up check and the version box ask of the machine. Each
// query can be replaced, so tests can play any machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kvs::platform {

struct MemoryStatus {
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t totalSwap = 0;
  uint64_t availableSwap = 0;
};

struct MachineQueries {
  // Physical memory in bytes (0: unknown).
  std::function<uint64_t()> physicalMemory;
  // Free bytes for this user on the file system holding the path; -1 when
  // it cannot be asked.
  std::function<int64_t(const std::string& path)> freeSpace;
  std::function<MemoryStatus()> memoryStatus;
  // The system's name and release ("Linux 6.1.0-13-amd64").
  std::function<std::string()> systemName;

  // The running machine's answers.
  static MachineQueries System();
};

}  // namespace kvs::platform
