// filesystem.h -- the file-system calls of the platform layer: listing, look-up, folders,
// temporary files, deletion. Paths use the native separator ("/" on POSIX, "\\" on Windows,
// where "/" is accepted too). On Windows names are the ANSI code page's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datetime.h"

namespace tarnwick {

// Windows attribute bits, as the listing reports them.
namespace attr {
inline constexpr std::uint16_t kReadOnly = 0x01;
inline constexpr std::uint16_t kHidden = 0x02;
inline constexpr std::uint16_t kSystem = 0x04;
inline constexpr std::uint16_t kVolumeId = 0x08;
inline constexpr std::uint16_t kDirectory = 0x10;
inline constexpr std::uint16_t kArchive = 0x20;
}  // namespace attr

#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
// The A functions list a name the ANSI code page cannot hold with "?" for what it lacks.
inline constexpr bool kListingMarksUnmappableNames = true;
#else
inline constexpr char kPathDelim = '/';
inline constexpr bool kListingMarksUnmappableNames = false;
#endif

// One directory entry. On POSIX: a folder (kDirectory) or a regular file (kArchive), with
// kReadOnly when the owner may not write it and kHidden when its name begins with ".". On
// Windows: the low 16 bits of the entry's attributes as the find data gives them.
struct TSearchRec {
    std::string Name;      // the name alone, as the file system gives its bytes
    std::uint16_t Attr = 0;
    std::int64_t Size = 0; // 0 for folders
    TDateTime Time;        // last write, local time
    // The last-write time exactly as the file system keeps it (nanoseconds since 1970 on POSIX,
    // the FILETIME on Windows): for telling whether two files carry the same time, not for
    // showing it.
    std::int64_t Stamp = 0;
    // A symbolic link (on Windows also a junction): Attr, Size and Time are those of what it
    // leads to.
    bool Link = false;
    // Non-zero when the entry could not be examined (a dangling link, a denied look-up): the
    // documented error code, and nothing else of the record is known.
    int ExamineError = 0;
    bool IsFolder() const { return (Attr & attr::kDirectory) != 0; }
    bool Examined() const { return ExamineError == 0; }
};

// What stands at a path itself: nothing, a regular file, a folder, a symbolic link (or a
// junction), something else (a FIFO, socket or device).
enum class TEntryKind { None, File, Folder, Link, Other };

// What identifies a file or folder however a path spells it: device and inode (volume serial
// and file index on Windows).
struct TFileId {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    auto operator<=>(const TFileId&) const = default;
};

// Lists the entries of folder (an empty string is the current directory) in the file system's
// own order, "." and ".." skipped. Links are given with what they lead to and flagged as links;
// an entry that cannot be examined is given with its ExamineError. On POSIX only folders and
// regular files are given (a FIFO, socket or device, also behind a link, is never listed); on
// Windows every entry of folder\*.* is given, whatever its attributes. Returns nothing when
// the folder cannot be listed, with the documented error code in *error when asked. A Windows
// name that the ANSI code page cannot hold comes back with "?" in place of the characters it
// lacks. Walks that follow links keep track of the folders they entered (FileIdentity).
std::optional<std::vector<TSearchRec>> ListFolder(const std::string& folder, int* error = nullptr);

// The names in folder with what each is itself (a link is a link, not what it leads to), as
// cheaply as the file system tells: no look-up per entry where the listing gives the kind.
// Nothing when the folder cannot be listed.
std::optional<std::vector<std::pair<std::string, TEntryKind>>> ListNames(const std::string& folder);

// The identity of the file or folder at path, following links; nothing when it cannot be looked up.
std::optional<TFileId> FileIdentity(const std::string& path);
// The absolute path of what path leads to, with every link resolved; nothing when it cannot be
// resolved.
std::optional<std::string> RealPath(const std::string& path);
// Whether path is folder or lies below it, both absolute and as RealPath gives them; letters
// compared as the platform's file names compare them (without case on Windows).
bool PathWithin(const std::string& path, const std::string& folder);
// What stands at path itself, without following a link at its end.
TEntryKind EntryKindOf(const std::string& path);

// The entry of exactly this path (following symbolic links), or nothing.
std::optional<TSearchRec> FindPath(const std::string& path);

bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);
// True when both paths name the same existing file or folder, however each spells it.
// True when users other than the owner may read the file (group or others have any right to it,
// as the classic ftp client judges its netrc). Windows guards files by ACLs of the user's
// profile: false there.
bool OthersMayRead(const std::string& path);
bool SameFile(const std::string& a, const std::string& b);
// The system's own words for why the last file call of this thread failed (strerror's on POSIX,
// FormatMessage's on Windows), for a message that says more than "cannot": "Permission denied".
std::string LastSystemErrorText();
bool CreateDir(const std::string& path);        // one level; false when it fails or exists
bool ForceDirectories(const std::string& path); // with every missing parent; true when it exists afterwards
bool DeleteFile(const std::string& path);
// Creates a new, empty file at path, never opening an existing one or following a link there:
// true when it was made, false when something exists at path; raises EInOutError otherwise.
bool CreateNewFile(const std::string& path);
// Gives to the modification time that from has; false when either cannot be reached.
bool CopyModificationTime(const std::string& from, const std::string& to);
// The last bytes of the regular file at path (at most count of them, into out), with its size
// and modification stamp, from one open that follows no link at path's end: for looking at many
// small records cheaply. Nothing when it cannot be opened, is not a regular file or cannot be read.
struct TFileTail {
    std::int64_t Size = 0;
    std::int64_t Stamp = 0;  // as TSearchRec::Stamp
    std::int64_t Read = 0;   // bytes put into out, which end where the file ends
};
std::optional<TFileTail> ReadFileTail(const std::string& path, char* out, std::int64_t count);

// Gives the file at path the modification time stamp (as TSearchRec::Stamp holds it); false
// when it cannot.
bool SetModificationStamp(const std::string& path, std::int64_t stamp);
// The modification time of the file at path in whole seconds since 1970-01-01 UTC.
std::optional<std::int64_t> ModificationUnixTime(const std::string& path);
// Renames from over to in one step: an existing file at to (a link or a hard link included) is
// replaced as a directory entry, never written into. Raises EInOutError.
void RenameOver(const std::string& from, const std::string& to);
bool RemoveDir(const std::string& path);         // an empty folder; false when it fails
std::string GetCurrentDir();                    // without a trailing separator, except "/"

// The temporary-files folder ($TMPDIR, else /tmp; GetTempPathA on Windows), ending in a
// separator; empty if unusable.
std::string GetTempFolder();
// Creates a new, empty file with a unique name in folder (mkstemp; GetTempFileNameA with the
// empty prefix and unique number 0); returns its path, or empty on failure.
std::string CreateUniqueTempFile(const std::string& folder);
// Creates a new, empty folder with a unique name in folder that only this user may enter
// (mkdtemp; on Windows a unique name from GetTempFileNameA, made a folder); its path, or empty.
std::string CreateUniqueTempFolder(const std::string& folder);

// The longest path the platform accepts.
std::size_t MaxPathLength();
// The longest name of one file or folder: 255 (NAME_MAX on Linux file systems, bytes; NTFS's
// 255 characters, which the ANSI code page's names never exceed in bytes for single-byte pages).
std::size_t MaxNameLength();

}  // namespace tarnwick
