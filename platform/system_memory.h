// Physical memory of the machine.
#pragma once

#include <cstdint>

namespace kvs::platform {

// Total physical memory in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

}  // namespace kvs::platform
