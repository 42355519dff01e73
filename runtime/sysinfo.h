// sysinfo.h -- what a build sizes its work by (processors and physical memory), and what names
// this process to others (a lock's holder).
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// Processors the system offers (at least 1).
int ProcessorCount();
// Bytes of physical memory; 0 when the system does not tell.
std::int64_t PhysicalMemoryBytes();

// This machine's name ("" when the system does not tell) and this process's number.
std::string MachineName();
int ProcessId();
// Whether a process with that number runs on this machine.
bool ProcessRuns(int pid);

// The user's home folder as the environment gives it ($HOME; %USERPROFILE% on Windows); empty
// when it does not.
std::string HomeFolder();

}  // namespace tarnwick
