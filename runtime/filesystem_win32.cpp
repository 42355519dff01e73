// filesystem_win32.cpp -- the file-system calls through the A functions of the Windows API:
// FindFirstFileA/FindNextFileA, GetFileAttributesA, CreateDirectoryA, DeleteFileA,
// GetCurrentDirectoryA, GetTempPathA and GetTempFileNameA. Names are the ANSI code page's bytes.
#include "win32_util.h"

#include "filesystem.h"

#include <algorithm>

#include "errors.h"
#include "fault.h"

namespace tarnwick {
namespace {

// Both '\' and '/' count as separators, so a folder given with either ending gets no second
// separator added.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The last-write time in local time, as the runtime's FindFirst takes it: the FILETIME made
// local with the current bias, then its calendar fields.
TDateTime localTime(const FILETIME& utc)
{
    FILETIME local{};
    SYSTEMTIME st{};
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &st))
        return TDateTime{1980, 1, 1, 0, 0, 0, 0};
    return TDateTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// Joins the two halves of a FILETIME into one 100 ns tick count, e.g. high 1 and low 2 give
// 4294967298; SetModificationStamp splits it back the same way.
std::int64_t stampOf(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Only the low 16 attribute bits are kept in Attr, and a folder's size is always reported as 0.
TSearchRec recordFromFindData(const WIN32_FIND_DATAA& data)
{
    TSearchRec rec;
    rec.Name = data.cFileName;
    rec.Attr = static_cast<std::uint16_t>(data.dwFileAttributes & 0xFFFF);
    rec.Size = rec.IsFolder() ? 0
                              : static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                                          data.nFileSizeLow);
    rec.Time = localTime(data.ftLastWriteTime);
    rec.Stamp = stampOf(data.ftLastWriteTime);
    return rec;
}

// Symbolic links and junctions name another path; other reparse points (cloud-storage
// placeholders, deduplicated files) are plain files and folders.
bool isNameSurrogate(const WIN32_FIND_DATAA& data)
{
    // When the reparse-point attribute is set, dwReserved0 of the find data holds the reparse tag,
    // so only symlink and mount-point tags count as links here.
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// What a link at path leads to, looked up through a handle that follows it: its attributes,
// size and time go into rec, or its error code when it leads nowhere.
void followLink(const std::string& path, TSearchRec& rec)
{
    // Link is set before the open, so a link whose target cannot be opened is still marked,
    // keeping the find data's own attributes and size plus an ExamineError.
    rec.Link = true;
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows the link to its target, and
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder at all.
    const HANDLE h = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE) {
        rec.ExamineError = win32::ErrorCodeFromWin32(::GetLastError());
        return;
    }
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) {
        rec.ExamineError = win32::ErrorCodeFromWin32(::GetLastError());
        return;
    }
    rec.Attr = static_cast<std::uint16_t>(info.dwFileAttributes & 0xFFFF);
    rec.Size = rec.IsFolder() ? 0
                              : static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                                          info.nFileSizeLow);
    rec.Time = localTime(info.ftLastWriteTime);
    rec.Stamp = stampOf(info.ftLastWriteTime);
}

// Closes the search handle on every way out of a listing, including early returns and exceptions.
struct FindCloser {
    HANDLE find;
    ~FindCloser() { ::FindClose(find); }
};

// Volume and file index of an existing file or folder (following links), for SameFile.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // Access 0 asks for no data rights, enough for GetFileInformationByHandle; the open follows
    // links, so two links to one file share an identity.
    const HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    return ok != 0;
}

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

// A folder whose pattern is longer than MAX_PATH, which the A functions cannot take: listed
// through the W functions and the extended "\\?\" form, with the names given back in the ANSI
// code page as the A functions give them ("?" for a character it lacks). Its entries are met,
// and their paths reported as too long by the walks, rather than left out unseen.
std::optional<std::vector<TSearchRec>> listLongFolder(const std::string& pattern, int* error)
{
    // The first call with a null buffer only measures the wide length; the second fills the string
    // of that size.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, pattern.data(), static_cast<int>(pattern.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, pattern.data(), static_cast<int>(pattern.size()), wide.data(), n);
    // 32768 wide characters is the longest extended path, so a result of that length or more means
    // the full path does not fit.
    std::wstring full(32768, L'\0');
    const DWORD len = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (len == 0 || len >= full.size()) {
        if (error)
            *error = errcode::kPathNotFound;
        return std::nullopt;
    }
    full.resize(len);
    // Paths already starting with two backslashes are left as they are; others, such as
    // "C:\deep\...\*.*", become "\\?\C:\deep\...\*.*".
    if (full.rfind(L"\\\\", 0) != 0)
        full = L"\\\\?\\" + full;
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW(full.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (error)
            *error = win32::ErrorCodeFromWin32(::GetLastError());
        return std::nullopt;
    }
    FindCloser closer{find};
    std::vector<TSearchRec> entries;
    do {
        char name[MAX_PATH * 2] = {};
        ::WideCharToMultiByte(CP_ACP, 0, data.cFileName, -1, name, sizeof name, nullptr, nullptr);
        if (std::string(name) == "." || std::string(name) == "..")
            continue;
        // The wide find data is copied field by field into an ANSI record so recordFromFindData
        // builds it as for a short path; only the name is taken from the conversion.
        WIN32_FIND_DATAA ansi{};
        ansi.dwFileAttributes = data.dwFileAttributes;
        ansi.nFileSizeHigh = data.nFileSizeHigh;
        ansi.nFileSizeLow = data.nFileSizeLow;
        ansi.ftLastWriteTime = data.ftLastWriteTime;
        ansi.dwReserved0 = data.dwReserved0;
        TSearchRec rec = recordFromFindData(ansi);
        rec.Name = name;
        // Too long for the A functions: a link here is reported as one, and the walk stops at
        // its path's length before it would need to follow it.
        rec.Link = isNameSurrogate(ansi);
        entries.push_back(std::move(rec));
    } while (::FindNextFileW(find, &data));
    return entries;
}

}  // namespace

std::optional<std::vector<TSearchRec>> ListFolder(const std::string& folder, int* error)
{
    std::string prefix = folder;
    if (!prefix.empty() && !isSeparator(prefix.back()))
        prefix += '\\';
    // Under Windows matching rules "*.*" matches every entry, names without an extension included.
    const std::string pattern = prefix + "*.*";
    // A nonzero code from fault::Check is turned into this operation's error before the folder is
    // touched at all.
    if (const int err = fault::Check(fault::Op::List, prefix)) {
        if (error)
            *error = win32::ErrorCodeForFault(err, prefix);
        return std::nullopt;
    }
    // The pattern, not the folder, is measured: a folder of MAX_PATH - 4 characters plus "\*.*"
    // already needs the wide route.
    if (pattern.size() >= MAX_PATH)
        return listLongFolder(pattern, error);
    WIN32_FIND_DATAA data{};
    const HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (error)
            *error = win32::ErrorCodeFromWin32(::GetLastError());
        return std::nullopt;
    }
    FindCloser closer{find};
    std::vector<TSearchRec> entries;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        TSearchRec rec = recordFromFindData(data);
        // The record keeps the link's own name but takes attributes, size and time from its
        // target.
        if (isNameSurrogate(data))
            followLink(prefix + name, rec);
        entries.push_back(std::move(rec));
    } while (::FindNextFileA(find, &data));
    // FindNextFileA ends the loop on any failure; only ERROR_NO_MORE_FILES means the end of the
    // folder was reached.
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        if (error)
            *error = win32::ErrorCodeFromWin32(::GetLastError());
        return std::nullopt;  // a listing cut short is no listing
    }
    return entries;
}

// Kinds come from the find data alone, so links are reported as Link and never followed; a folder
// that cannot be opened gives nothing, without an error code.
std::optional<std::vector<std::pair<std::string, TEntryKind>>> ListNames(const std::string& folder)
{
    std::string prefix = folder;
    if (!prefix.empty() && !isSeparator(prefix.back()))
        prefix += '\\';
    WIN32_FIND_DATAA data{};
    const HANDLE find = ::FindFirstFileA((prefix + "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FindCloser closer{find};
    std::vector<std::pair<std::string, TEntryKind>> names;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        const TEntryKind kind = isNameSurrogate(data)                                         ? TEntryKind::Link
                                : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TEntryKind::Folder
                                                                                          : TEntryKind::File;
        names.emplace_back(name, kind);
    } while (::FindNextFileA(find, &data));
    return names;
}

std::optional<TFileId> FileIdentity(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (path.empty() || !fileIdentity(path, info))
        return std::nullopt;
    // The identity is the volume serial plus the 64-bit file index built from its two halves.
    return TFileId{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// An empty path resolves the current folder; links on the way are followed by the open, so the
// result names the final target.
std::optional<std::string> RealPath(const std::string& path)
{
    const HANDLE h = ::CreateFileA(path.empty() ? "." : path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string buf(1024, '\0');
    DWORD n = ::GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size needed including the terminator, so
    // one retry at n + 1 bytes suffices.
    if (n >= buf.size()) {
        buf.resize(n + 1);
        n = ::GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(h);
    if (n == 0 || n >= buf.size())
        return std::nullopt;
    buf.resize(n);
    // "\\?\C:\x" is C:\x, "\\?\UNC\server\share" is \\server\share.
    if (buf.rfind("\\\\?\\UNC\\", 0) == 0)
        return "\\" + buf.substr(7);
    if (buf.rfind("\\\\?\\", 0) == 0)
        return buf.substr(4);
    return buf;
}

bool PathWithin(const std::string& path, const std::string& folder)
{
    // Appending a separator keeps "C:\ab" from counting as inside "C:\a": only "C:\a" itself or
    // paths starting "C:\a\" match.
    const std::string prefix = !folder.empty() && isSeparator(folder.back()) ? folder : folder + '\\';
    // Comparison ignores case in the invariant locale, so "c:\A\b" is within "C:\a".
    const auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size())) == CSTR_EQUAL;
    };
    return same(path, folder) || (path.size() >= prefix.size() && same(path.substr(0, prefix.size()), prefix));
}

TEntryKind EntryKindOf(const std::string& path)
{
    const DWORD attrs = path.empty() ? INVALID_FILE_ATTRIBUTES : attributesOf(path);
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return TEntryKind::None;
    // GetFileAttributesA does not give the reparse tag, so FindFirstFileA is asked for it; a
    // wildcard would turn that into a search of other names.
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && path.find_first_of("*?") == std::string::npos) {
        WIN32_FIND_DATAA data{};
        const HANDLE find = ::FindFirstFileA(path.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            ::FindClose(find);
            if (isNameSurrogate(data))
                return TEntryKind::Link;
        }
    }
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TEntryKind::Folder : TEntryKind::File;
}

std::optional<TSearchRec> FindPath(const std::string& path)
{
    // A wildcard would make the look-up a search; a trailing separator names no entry.
    if (path.empty() || path.find_first_of("*?") != std::string::npos || isSeparator(path.back()))
        return std::nullopt;
    WIN32_FIND_DATAA data{};
    // FindFirstFileA reports the entry itself, so a link's own attributes are returned, not its
    // target's.
    const HANDLE find = ::FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    ::FindClose(find);
    return recordFromFindData(data);
}

bool FileExists(const std::string& path)
{
    const DWORD attrs = attributesOf(path);
    // Attributes come through links, so a link to a file counts as a file and a link to a folder
    // as a folder.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path)
{
    const DWORD attrs = attributesOf(path);
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OthersMayRead(const std::string&)
{
    return false;
}

bool SameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    // Both paths must open; each is compared by volume serial and both halves of the file index,
    // so two names for one file match.
    return !a.empty() && !b.empty() && fileIdentity(a, ia) && fileIdentity(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string LastSystemErrorText()
{
    // The code is read first, so the call must come straight after the failing one, before
    // anything else changes the last error.
    const DWORD code = ::GetLastError();
    char text[512] = "";
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                    sizeof text, nullptr);
    // Trailing line breaks, spaces and full stops are trimmed from the system text; when none is
    // found the numeric code is used.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' ||
                          text[length - 1] == ' '))
        --length;
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(code);
}

bool CreateDir(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool ForceDirectories(const std::string& path)
{
    std::string p = path;
    // Trailing separators are dropped but a lone one is kept, so "C:\a\\" climbs as "C:\a".
    while (p.size() > 1 && isSeparator(p.back()))
        p.pop_back();
    if (p.empty())
        return false;
    if (DirectoryExists(p))
        return true;
    const auto sep = p.find_last_of("\\/");
    // A drive ("C:") or the top of a share ends the climb: it exists or nothing can be made.
    if (sep != std::string::npos && sep > 0 && !(sep == 2 && p[1] == ':')) {
        if (!ForceDirectories(p.substr(0, sep)))
            return false;
    }
    // DirectoryExists after a failed CreateDir accepts a folder another process made in the
    // meantime.
    return CreateDir(p) || DirectoryExists(p);
}

bool DeleteFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool CreateNewFile(const std::string& path)
{
    if (const int err = fault::Check(fault::Op::Create, path))
        throw EInOutError(win32::ErrorCodeForFault(err, path));
    // CREATE_NEW fails on anything at path, a link included, so nothing existing is opened.
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Anything already at the path means false; every other failure is raised as an error.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return false;
        win32::RaiseWin32Error(error);
    }
    ::CloseHandle(h);
    return true;
}

std::optional<std::int64_t> ModificationUnixTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime;
    constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;  // 100 ns ticks from 1601 to 1970
    constexpr std::int64_t kTicksPerSecond = 10000000;
    const std::int64_t since = ticks - kTicksTo1970;
    // Division rounds toward minus infinity: 15000000 ticks past 1970 give 1 second, and 15000000
    // before give -2, not -1.
    return since >= 0 ? since / kTicksPerSecond : -((-since + kTicksPerSecond - 1) / kTicksPerSecond);
}

std::optional<TFileTail> ReadFileTail(const std::string& path, char* out, std::int64_t count)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the attribute check then refuses
    // along with folders.
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<TFileTail> tail;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        const auto size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        const std::int64_t want = std::min<std::int64_t>(count, size);
        OVERLAPPED at{};
        // The offset in the OVERLAPPED block places the read at the tail: size 10 and count 4 read
        // bytes 6 to 9 into out.
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(size - want) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(size - want) >> 32);
        DWORD got = 0;
        // With want 0 no read happens and got stays 0, which matches; a short read leaves the
        // result empty.
        if ((want == 0 || ::ReadFile(h, out, static_cast<DWORD>(want), &got, &at)) && got == static_cast<DWORD>(want))
            tail = TFileTail{size, stampOf(info.ftLastWriteTime), want};
    }
    ::CloseHandle(h);
    return tail;
}

bool SetModificationStamp(const std::string& path, std::int64_t stamp)
{
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(stamp) & 0xFFFFFFFFu);
    // The stamp is split as stampOf joins it, and only the last-write time is set; null pointers
    // leave creation and access times as they are.
    written.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(stamp) >> 32);
    const HANDLE target = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return false;
    const BOOL set = ::SetFileTime(target, nullptr, nullptr, &written);
    ::CloseHandle(target);
    return set != 0;
}

bool CopyModificationTime(const std::string& from, const std::string& to)
{
    const HANDLE source = ::CreateFileA(from.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return false;
    FILETIME written{};
    const BOOL got = ::GetFileTime(source, nullptr, nullptr, &written);
    ::CloseHandle(source);
    // The raw FILETIME is passed on through stampOf, so the target gets the same tick count
    // without any time-zone conversion.
    return got && SetModificationStamp(to, stampOf(written));
}

void RenameOver(const std::string& from, const std::string& to)
{
    if (const int err = fault::Check(fault::Op::Rename, to))
        throw EInOutError(win32::ErrorCodeForFault(err, to));
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
    if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        win32::RaiseLastWin32Error();
}

bool RemoveDir(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }

std::string GetCurrentDir()
{
    std::string buf(MAX_PATH, '\0');
    for (;;) {
        // On success the length excludes the terminator; when the buffer is short, the size needed
        // including it is returned, so the loop grows the buffer and asks again.
        const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0)
            return ".";
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(n);
    }
}

std::string GetTempFolder()
{
    char buf[1000];
    const DWORD n = ::GetTempPathA(sizeof buf, buf);
    // A result of the buffer size or more means the path did not fit, which yields an empty string
    // just like failure.
    if (n == 0 || n >= sizeof buf)
        return {};
    return std::string(buf, n);
}

std::string CreateUniqueTempFile(const std::string& folder)
{
    if (folder.empty())
        return {};
    // The system picks the unique number and creates the file empty. It writes up to MAX_PATH
    // bytes; the buffer is larger still.
    char name[1003];
    // An empty prefix and unique number 0 make the system choose the number and create the empty
    // file in folder.
    if (::GetTempFileNameA(folder.c_str(), "", 0, name) == 0)
        return {};
    return name;
}

std::string CreateUniqueTempFolder(const std::string& folder)
{
    // The system's unique name, taken as a file and turned into a folder; a name another
    // process took meanwhile is given up for the next.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = CreateUniqueTempFile(folder);
        // The file is deleted to free its name for the folder; if another process takes the name
        // first, CreateDirectoryA fails and the loop tries a new one, up to 16 times.
        if (name.empty() || !::DeleteFileA(name.c_str()))
            return {};
        if (::CreateDirectoryA(name.c_str(), nullptr))
            return name;
    }
    return {};
}

// One character of MAX_PATH is kept back for the terminating null.
std::size_t MaxPathLength() { return MAX_PATH - 1; }

std::size_t MaxNameLength() { return 255; }

}  // namespace tarnwick
