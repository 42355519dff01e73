// filesystem_posix.cpp -- the file-system calls over opendir/readdir, stat, mkdir and mkstemp.
#include "filesystem.h"

#include "errors.h"
#include "fault.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

TSearchRec recordFromStat(std::string name, const struct stat& st)
{
    TSearchRec rec;
    rec.Attr = S_ISDIR(st.st_mode) ? attr::kDirectory : attr::kArchive;
    if ((st.st_mode & S_IWUSR) == 0)
        rec.Attr |= attr::kReadOnly;
    if (!name.empty() && name[0] == '.')
        rec.Attr |= attr::kHidden;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    rec.Time = UnixTimeToLocal(st.st_mtim.tv_sec, static_cast<int>(st.st_mtim.tv_nsec));
    rec.Stamp = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    rec.Name = std::move(name);
    return rec;
}

// What a mode (as lstat gives it) says stands there.
TEntryKind kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return TEntryKind::Link;
    if (S_ISDIR(mode))
        return TEntryKind::Folder;
    return S_ISREG(mode) ? TEntryKind::File : TEntryKind::Other;
}

std::string baseName(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::optional<std::vector<TSearchRec>> ListFolder(const std::string& folder, int* error)
{
    const std::string dirPath = folder.empty() ? "." : folder;
    if (const int err = fault::Check(fault::Op::List, dirPath)) {
        if (error)
            *error = ErrorCodeFromErrno(err);
        return std::nullopt;
    }
    std::unique_ptr<DIR, DirCloser> dir(::opendir(dirPath.c_str()));
    if (!dir) {
        if (error)
            *error = ErrorCodeFromErrno(errno);
        return std::nullopt;
    }
    std::vector<TSearchRec> entries;
    for (;;) {
        errno = 0;
        const dirent* de = ::readdir(dir.get());
        if (de == nullptr) {
            if (errno == 0)
                break;
            if (error)
                *error = ErrorCodeFromErrno(errno);
            return std::nullopt;  // a listing cut short is no listing
        }
        const std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        // Looked up relative to the open folder, so that an entry whose full path is longer
        // than the platform allows is still listed (and can be reported by the caller).
        struct stat lst {};
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // gone since readdir
            TSearchRec rec;
            rec.Name = name;
            rec.ExamineError = ErrorCodeFromErrno(errno);
            entries.push_back(std::move(rec));
            continue;
        }
        const bool link = S_ISLNK(lst.st_mode);
        struct stat st = lst;
        if (link && ::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) != 0) {
            TSearchRec rec;  // a dangling link, or one that leads where this process may not look
            rec.Name = name;
            rec.Link = true;
            rec.ExamineError = ErrorCodeFromErrno(errno);
            entries.push_back(std::move(rec));
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue;  // FIFOs, sockets and devices are never listed
        TSearchRec rec = recordFromStat(name, st);
        rec.Link = link;
        entries.push_back(std::move(rec));
    }
    return entries;
}

std::optional<std::vector<std::pair<std::string, TEntryKind>>> ListNames(const std::string& folder)
{
    const std::string dirPath = folder.empty() ? "." : folder;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(dirPath.c_str()));
    if (!dir)
        return std::nullopt;
    std::vector<std::pair<std::string, TEntryKind>> names;
    for (;;) {
        errno = 0;
        const dirent* de = ::readdir(dir.get());
        if (de == nullptr) {
            if (errno != 0)
                return std::nullopt;
            break;
        }
        const std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        TEntryKind kind = TEntryKind::Other;
        switch (de->d_type) {
        case DT_REG: kind = TEntryKind::File; break;
        case DT_DIR: kind = TEntryKind::Folder; break;
        case DT_LNK: kind = TEntryKind::Link; break;
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = kindOf(st.st_mode);
            break;
        }
        default: break;
        }
        names.emplace_back(name, kind);
    }
    return names;
}

std::optional<TFileId> FileIdentity(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.empty() ? "." : path.c_str(), nullptr),
                                                     &std::free);
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

bool PathWithin(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    return path.compare(0, prefix.size(), prefix) == 0;
}

TEntryKind EntryKindOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return TEntryKind::None;
    return kindOf(st.st_mode);
}

std::optional<TSearchRec> FindPath(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return std::nullopt;
    return recordFromStat(baseName(path), st);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OthersMayRead(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string LastSystemErrorText() { return std::strerror(errno); }

bool CreateDir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool ForceDirectories(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return false;
    if (DirectoryExists(p))
        return true;
    const auto slash = p.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash)))
        return false;
    return CreateDir(p) || DirectoryExists(p);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateNewFile(const std::string& path)
{
    if (const int err = fault::Check(fault::Op::Create, path))
        RaiseOSError(err);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        RaiseLastOSError();
    }
    ::close(fd);
    return true;
}

bool CopyModificationTime(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
        return false;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

std::optional<TFileTail> ReadFileTail(const std::string& path, char* out, std::int64_t count)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<TFileTail> tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::int64_t want = std::min<std::int64_t>(count, st.st_size);
        const ssize_t got = ::pread(fd, out, static_cast<std::size_t>(want), st.st_size - want);
        if (got == want)
            tail = TFileTail{st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                             want};
    }
    ::close(fd);
    return tail;
}

bool SetModificationStamp(const std::string& path, std::int64_t stamp)
{
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(stamp / 1'000'000'000);
    times[1].tv_nsec = static_cast<long>(stamp % 1'000'000'000);
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1'000'000'000;
        times[1].tv_sec -= 1;
    }
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<std::int64_t> ModificationUnixTime(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

void RenameOver(const std::string& from, const std::string& to)
{
    if (const int err = fault::Check(fault::Op::Rename, to))
        RaiseOSError(err);
    if (::rename(from.c_str(), to.c_str()) != 0)
        RaiseLastOSError();
}

bool RemoveDir(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::string GetCurrentDir()
{
    std::string buf(PATH_MAX, '\0');
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

std::string GetTempFolder()
{
    const char* env = std::getenv("TMPDIR");
    std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
    if (!DirectoryExists(folder))
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

namespace {

// The pattern mkstemp and mkdtemp fill in, in folder.
std::string uniqueNamePattern(const std::string& folder)
{
    return folder + (folder.back() == '/' ? "" : "/") + "orvXXXXXX";
}

}  // namespace

std::string CreateUniqueTempFile(const std::string& folder)
{
    if (folder.empty())
        return {};
    std::string name = uniqueNamePattern(folder);
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

std::string CreateUniqueTempFolder(const std::string& folder)
{
    if (folder.empty())
        return {};
    std::string name = uniqueNamePattern(folder);
    if (!::mkdtemp(name.data()))
        return {};
    return name;
}

std::size_t MaxPathLength() { return PATH_MAX - 1; }

std::size_t MaxNameLength() { return NAME_MAX; }

}  // namespace tarnwick
