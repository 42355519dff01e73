// sysinfo.h -- what a build sizes its work by: processors and physical memory.
#pragma once

#include <cstdint>

namespace tarnwick {

// Processors the system offers (at least 1).
int ProcessorCount();
// Bytes of physical memory; 0 when the system does not tell.
std::int64_t PhysicalMemoryBytes();

}  // namespace tarnwick
