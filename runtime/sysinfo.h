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

// What tells one process from every other, also where host names repeat (containers of one
// machine, machines cloned from one image): a lock's holder is named by it. A field the system
// does not tell stays empty.
struct TProcessIdentity {
    std::string Boot;      // this run of this machine: the kernel's boot id; Windows: the machine's GUID
    std::string PidSpace;  // the PID namespace the number belongs to ("" where there is only one)
    int Pid = 0;
    std::string Started;   // when the process started, in the system's own units
};
TProcessIdentity ThisProcessIdentity();

enum class TProcessFate {
    Runs,
    Ended,
    Unknown,  // another machine or boot, another PID namespace, or an identity that is not whole
};
// What this process can prove about the one named: ended only when it would see it and does
// not (no such number, or one that started at another time).
TProcessFate FateOf(const TProcessIdentity& process);

// The user's home folder as the environment gives it ($HOME; %USERPROFILE% on Windows); empty
// when it does not.
std::string HomeFolder();

}  // namespace tarnwick
