// hardening_util.cpp -- see hardening_util.h.
#include "hardening_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tarnwick::test {

#ifdef _WIN32

int OpenDescriptors()
{
    DWORD handles = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &handles) ? static_cast<int>(handles) : -1;
}

int EntriesIn(const std::string& folder)
{
    std::error_code ec;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++count;
    return ec ? -1 : count;
}

#else

int OpenDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count - 1;  // the listing's own descriptor
}

int EntriesIn(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++count;
    ::closedir(dir);
    return count;
}

#endif

ScopedTempFolder::ScopedTempFolder(const std::string& folder)
    : folder_((std::filesystem::create_directory(folder), folder)), env_(kTempFolderVariable, folder_.c_str())
{
}

#ifdef _WIN32

namespace {
// The path in the form that lifts MAX_PATH from the W file functions (the A ones keep it).
std::wstring extendedPath(const std::string& path)
{
    const std::string native = Native(path);
    return L"\\\\?\\" + std::wstring(native.begin(), native.end());
}
}  // namespace

std::string MakeLongChain(const std::string& folder, const std::string& segment, std::size_t length,
                          const std::string& fileName)
{
    std::string relative;
    while (folder.size() + 1 + relative.size() < length) {
        relative += (relative.empty() ? "" : "\\") + segment;
        const std::wstring made = extendedPath(folder + "\\" + relative);
        if (!::CreateDirectoryW(made.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("CreateDirectoryW failed (" + std::to_string(::GetLastError()) + ") at " + Native(folder + "\\" + relative));
    }
    const std::wstring file = extendedPath(folder + "\\" + relative + "\\" + fileName);
    const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD put = 0;
        ::WriteFile(h, "deep", 4, &put, nullptr);
        ::CloseHandle(h);
    }
    return relative;
}

void RemoveDeepTree(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::remove_all(extendedPath(folder), ec);
}

#else

std::string MakeLongChain(const std::string& folder, const std::string& segment, std::size_t length,
                          const std::string& fileName)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + folder);
    std::string relative;
    while (folder.size() + 1 + relative.size() < length) {
        if (::mkdirat(fd, segment.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error("mkdirat failed");
        const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (next < 0)
            throw std::runtime_error("openat failed");
        fd = next;
        relative += (relative.empty() ? "" : "/") + segment;
    }
    const int file = ::openat(fd, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file >= 0) {
        (void)!::write(file, "deep", 4);
        ::close(file);
    }
    ::close(fd);
    return relative;
}

namespace {

void removeBelow(int fd)
{
    DIR* dir = ::fdopendir(::dup(fd));
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) {
                removeBelow(sub);
                ::close(sub);
            }
            ::unlinkat(fd, e->d_name, AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, e->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

void RemoveDeepTree(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    removeBelow(fd);
    ::close(fd);
    ::rmdir(folder.c_str());
}

#endif

}  // namespace tarnwick::test
