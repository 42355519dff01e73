// sysinfo_win32.cpp -- processors and physical memory through GlobalMemoryStatusEx.
#include "win32_util.h"

#include <thread>

#include "sysinfo.h"

namespace tarnwick {

int ProcessorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

std::int64_t PhysicalMemoryBytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? static_cast<std::int64_t>(status.ullTotalPhys) : 0;
}

std::string MachineName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size))
        return {};
    return std::string(name, size);
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace tarnwick
