// sysinfo_win32.cpp -- processors and physical memory through GlobalMemoryStatusEx.
#include "win32_util.h"

#include <cstdlib>
#include <thread>

#include "sysinfo.h"

namespace tarnwick {

int ProcessorCount()
{
    // std::thread::hardware_concurrency returns 0 when the count cannot be determined, and the
    // function then reports 1, so callers always get a positive count.
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

std::int64_t PhysicalMemoryBytes()
{
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx needs dwLength set to the structure's size before the call. When the
    // call fails, the total is reported as 0.
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? static_cast<std::int64_t>(status.ullTotalPhys) : 0;
}

std::string MachineName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    // GetComputerNameA takes the buffer size in characters. On success it replaces that size with
    // the name's length, not counting the null, and the string below is built from that length. On
    // failure the name is empty.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size))
        return {};
    return std::string(name, size);
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

namespace {

// The machine's GUID, which Windows makes when it is installed (the 64-bit registry's, also
// from a 32-bit process).
std::string MachineGuid()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return {};
    char value[64] = "";
    // One byte is held back and the buffer starts zeroed, so std::string(value) always finds a
    // terminating null. A value longer than 63 bytes makes the query fail, and the GUID then reads
    // as empty.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    // Only a REG_SZ value is accepted; any other type gives an empty GUID.
    const bool read = RegQueryValueExA(key, "MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    return read ? std::string(value) : std::string();
}

// When the process started, in 100-nanosecond steps since 1601: with its number, unique on
// the machine, across restarts too.
std::string CreationTime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    // The two 32-bit halves join into one 64-bit count, written in decimal. For example, a high
    // half of 1 and a low half of 5 give "4294967301".
    return std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

}  // namespace

TProcessIdentity ThisProcessIdentity()
{
    TProcessIdentity self;
    // Boot is empty when the GUID cannot be read. PidSpace is not set here and keeps its default
    // value.
    self.Boot = MachineGuid();
    self.Pid = ProcessId();
    self.Started = CreationTime(GetCurrentProcess());
    return self;
}

TProcessFate FateOf(const TProcessIdentity& process)
{
    const TProcessIdentity self = ThisProcessIdentity();
    if (self.Boot.empty() || process.Started.empty() || process.Pid <= 0 || process.Boot != self.Boot ||
        process.PidSpace != self.PidSpace)
        return TProcessFate::Unknown;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.Pid));
    if (!handle)
        return GetLastError() == ERROR_INVALID_PARAMETER ? TProcessFate::Ended : TProcessFate::Unknown;
    const std::string started = CreationTime(handle);
    DWORD code = 0;
    const bool running = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    CloseHandle(handle);
    if (started.empty())
        return TProcessFate::Unknown;
    // A running process with the same id but another start time is a different process that reuses
    // the id, so the recorded one counts as Ended.
    return started == process.Started && running ? TProcessFate::Runs : TProcessFate::Ended;
}

std::string HomeFolder()
{
    const char* home = std::getenv("USERPROFILE");
    return home ? home : "";
}

}  // namespace tarnwick
