// sysinfo_posix.cpp -- processors and physical memory through sysconf.
#include "sysinfo.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarnwick {

int ProcessorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

std::int64_t PhysicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
}

std::string MachineName()
{
    char name[256] = "";
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

int ProcessId() { return static_cast<int>(::getpid()); }

namespace {

std::string FirstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process's number and start time (clock ticks after boot) as /proc/PID/stat gives them:
// the fields after the command's closing parenthesis, the state the first of them, the start
// time the 20th. A process that has ended but not been waited for (a zombie) reads as none.
bool ReadProcStat(const std::string& which, std::string& pid, std::string& started)
{
    std::ifstream in("/proc/" + which + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    pid = stat.substr(0, stat.find(' '));
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    if (!(fields >> state) || state == "Z" || state == "X")
        return false;
    std::string field;
    for (int i = 1; i < 20 && fields >> field; ++i)
        started = field;
    return !started.empty();
}

// Whether /proc shows this process's own PID namespace: otherwise (a namespace made without
// its own /proc mounted) its numbers are another namespace's and prove nothing here.
bool ProcShowsOwnNamespace()
{
    std::string pid;
    std::string started;
    return ReadProcStat("self", pid, started) && pid == std::to_string(::getpid());
}

}  // namespace

TProcessIdentity ThisProcessIdentity()
{
    TProcessIdentity self;
    self.Boot = FirstLineOf("/proc/sys/kernel/random/boot_id");
    char link[256] = "";
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (length > 0)
        self.PidSpace.assign(link, static_cast<std::size_t>(length));
    self.Pid = ProcessId();
    std::string pid;
    if (!ProcShowsOwnNamespace() || !ReadProcStat("self", pid, self.Started))
        self.Started.clear();
    return self;
}

TProcessFate FateOf(const TProcessIdentity& process)
{
    const TProcessIdentity self = ThisProcessIdentity();
    if (self.Boot.empty() || self.PidSpace.empty() || self.Started.empty() || process.Started.empty() ||
        process.Pid <= 0 || process.Boot != self.Boot || process.PidSpace != self.PidSpace)
        return TProcessFate::Unknown;
    std::string pid;
    std::string started;
    if (!ReadProcStat(std::to_string(process.Pid), pid, started))
        return TProcessFate::Ended;
    return started == process.Started ? TProcessFate::Runs : TProcessFate::Ended;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

}  // namespace tarnwick
