// archive_check.cpp -- see archive_check.h.
#include "fuzz/archive_check.h"

#include <dirent.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>

#include <zlib.h>

namespace tarnwick::fuzz {

std::int64_t ReachableEndRecord(const std::string& bytes)
{
    const auto size = static_cast<std::int64_t>(bytes.size());
    // An end record is at least 22 bytes, so shorter input cannot hold one.
    if (size < 22)
        return -1;
    std::int64_t lowest = 0;
    // The lower bound depends on the size: 300 bytes search 278 down to 22, 2000 bytes search 1978
    // down to 698, and under 256 bytes the search goes down to 0.
    if (size >= 65536)
        lowest = size - 66582;
    else if (size >= 1024)
        lowest = size - 1302;
    else if (size >= 256)
        lowest = size - 278;
    if (lowest < 0)
        lowest = 0;
    // Scanning downward makes the highest signature win.
    for (std::int64_t p = size - 22; p >= lowest; --p)
        if (std::memcmp(bytes.data() + p, "PK\x05\x06", 4) == 0)
            return p;
    return -1;
}

bool Inflate(const std::string& deflated, std::string& out, std::size_t expectedSize)
{
    // The output is sized in advance, so inflating past expectedSize fills the buffer and fails
    // the check below.
    out.assign(expectedSize, '\0');
    z_stream z{};
    // A window of -15 tells zlib the data is raw deflate with no header.
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    char spare = 0;
    // With nothing expected, a one-byte spare still gives inflate room to write, so any output
    // makes total_out 1 and fails.
    z.next_out = expectedSize > 0 ? reinterpret_cast<Bytef*>(out.data()) : reinterpret_cast<Bytef*>(&spare);
    z.avail_out = expectedSize > 0 ? static_cast<uInt>(expectedSize) : 1;
    const int rc = inflate(&z, Z_FINISH);
    // The stream must end, produce exactly the expected size and consume every input byte.
    const bool whole = rc == Z_STREAM_END && z.total_out == expectedSize && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

int OpenDescriptors()
{
#ifdef _WIN32
    DWORD handles = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &handles) ? static_cast<int>(handles) : -1;
#endif
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            ++count;
    closedir(dir);
    // The descriptor that opendir holds is among those listed.
    return count - 1;  // the listing's own descriptor
}

int FilesIn(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++count;
    closedir(dir);
    return count;
}

}  // namespace tarnwick::fuzz
