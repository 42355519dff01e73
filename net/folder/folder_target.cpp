// folder_target.cpp -- the folder target: the file system's own operations.
#include "net/folder/folder_target.h"

#include <chrono>
#include <thread>

#include "runtime/names.h"
#include "runtime/printable.h"
#include "runtime/errors.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "runtime/stream.h"

namespace tarnwick::net {
namespace {

// Only an EInOutError's code chooses NotFound or Denied; any other exception or code is InOut.
TTargetFault faultOf(const std::exception& error)
{
    if (const auto* io = dynamic_cast<const EInOutError*>(&error)) {
        if (io->ErrorCode() == errcode::kFileNotFound || io->ErrorCode() == errcode::kPathNotFound)
            return TTargetFault::NotFound;
        if (io->ErrorCode() == errcode::kAccessDenied)
            return TTargetFault::Denied;
    }
    return TTargetFault::InOut;
}

[[noreturn]] void fail(const std::string& path, const std::exception& error)
{
    throw ETargetError(faultOf(error), Printable(path), RuntimeText(error));
}

}  // namespace

// Trailing separators are stripped, but a lone "/" root stays: "/srv/site//" becomes "/srv/site".
TFolderTarget::TFolderTarget(std::string root) : root_(std::move(root))
{
    while (root_.size() > 1 && (root_.back() == '/' || root_.back() == kPathDelim))
        root_.pop_back();
}

// Target paths always use '/'; they are joined to the root and every '/' is turned into the
// platform's delimiter.
std::string TFolderTarget::native(const std::string& path) const
{
    std::string out = IncludeTrailingSeparator(root_) + path;
    for (char& c : out)
        if (c == '/')
            c = kPathDelim;
    return out;
}

// Checks each prefix of path in turn, then the whole: "a/b" checks native("a"), then
// native("a/b"), and returns the latter. The root itself is not checked here; MakeRoot refuses a
// root that is a link.
std::string TFolderTarget::reached(const std::string& path) const
{
    for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
        const std::string part = native(path.substr(0, end));
        if (EntryKindOf(part) == TEntryKind::Link)
            throw ETargetError(TTargetFault::Denied, Printable(part),
                               "a link inside the target; publishing never follows or replaces links there. "
                               "Put a real folder or file in its place, or remove it.");
        if (end == std::string::npos)
            return native(path);
    }
}

std::string TFolderTarget::Where(const std::string& path) const { return native(path); }

std::optional<TTargetFile> TFolderTarget::Stat(const std::string& path)
{
    // Anything but a regular file there (a folder, nothing) gives nullopt rather than an error.
    const std::string file = reached(path);
    if (EntryKindOf(file) != TEntryKind::File)
        return std::nullopt;
    const auto found = FindPath(file);
    if (!found)
        return std::nullopt;
    return TTargetFile{found->Size, ModificationUnixTime(file)};
}

std::optional<std::vector<std::string>> TFolderTarget::ListFiles(const std::string& folder)
{
    // The empty folder means the root, listed without the link check of reached.
    const std::string path = folder.empty() ? root_ : reached(folder);
    if (EntryKindOf(path) != TEntryKind::Folder)
        return std::nullopt;
    const auto entries = ListNames(path);
    // The folder exists, so a failed listing is taken as a refusal; only regular files are
    // returned.
    if (!entries)
        throw ETargetError(TTargetFault::Denied, Printable(path), "the folder cannot be listed");
    std::vector<std::string> names;
    for (const auto& [name, kind] : *entries)
        if (kind == TEntryKind::File)
            names.push_back(name);
    return names;
}

std::optional<std::string> TFolderTarget::ReadFile(const std::string& path, std::int64_t maxBytes)
{
    const std::string file = reached(path);
    if (EntryKindOf(file) != TEntryKind::File)
        return std::nullopt;
    try {
        return ReadWholeFile(file, maxBytes);
    } catch (const EReadError&) {
        // An EReadError from ReadWholeFile is reported as the file being over maxBytes.
        throw ETargetError(TTargetFault::TooLarge, Printable(file), "larger than " + std::to_string(maxBytes) + " bytes");
    } catch (const std::exception& e) {
        fail(file, e);
    }
}

void TFolderTarget::MakeRoot()
{
    if (EntryKindOf(root_) == TEntryKind::Link)
        throw ETargetError(TTargetFault::Denied, Printable(root_), "a link; publishing writes only into real folders.");
    if (!ForceDirectories(root_))
        throw ETargetError(TTargetFault::Denied, Printable(root_),
                           "the folder cannot be created (" + LastSystemErrorText() + ").");
}

// True when the folder exists or was made; false when something else (a file, a link) stands
// there.
bool TFolderTarget::MakeFolder(const std::string& folder)
{
    const std::string path = reached(folder);
    switch (EntryKindOf(path)) {
    case TEntryKind::Folder:
        return true;
    case TEntryKind::None: {
        if (CreateDir(path))
            return true;
        // The reason is taken before EntryKindOf runs, since that call may set the system error
        // anew; the recheck lets a folder made meanwhile by another worker count as success.
        const std::string reason = LastSystemErrorText();
        if (EntryKindOf(path) == TEntryKind::Folder)
            return true;
        throw ETargetError(TTargetFault::Denied, Printable(path), "the folder cannot be created (" + reason + ").");
    }
    default:
        return false;
    }
}

bool TFolderTarget::MakeNewFolder(const std::string& folder)
{
    const std::string path = reached(folder);
    // Refused because it stood there, it may be gone by the time it is looked for (another
    // publish released its lock meanwhile): then it is made again.
    std::string reason;
    // True only when this call made the folder; false as soon as anything stands at the path; a
    // failure with nothing there is tried up to three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateDir(path))
            return true;
        reason = LastSystemErrorText();
        if (EntryKindOf(path) != TEntryKind::None)
            return false;
    }
    // The folder it goes in went meanwhile (a lock released while its claim was being made).
    const std::string parent = path.substr(0, path.size() - ExtractFileName(path).size());
    if (parent.size() > 1 && EntryKindOf(parent.substr(0, parent.size() - 1)) == TEntryKind::None)
        throw ETargetError(TTargetFault::NotFound, Printable(path), "the folder it goes in is gone.");
    throw ETargetError(TTargetFault::Denied, Printable(path), "the folder cannot be created (" + reason + ").");
}

void TFolderTarget::Put(const std::string& localFile, const std::string& path)
{
    const std::string file = reached(path);
    try {
        // CreateNewFile fails when anything already exists at the name, which is reported as
        // Denied.
        if (!CreateNewFile(file))
            throw EInOutError(errcode::kAccessDenied);  // something stands at a fresh temporary name
        TFileStream in(localFile, FileMode::OpenRead);
        TFileStream out(file, FileMode::Create);
        std::string buffer(1 << 16, '\0');
        for (;;) {
            // A stop request is checked before each 64 KiB chunk; on a stop or any failure the
            // partly written file is deleted.
            ThrowIfInterrupted();
            const std::int64_t got = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
            if (got <= 0)
                break;
            out.WriteBuffer(buffer.data(), got);
            CountSent(got);
        }
        out.Close();
    } catch (const EInterrupted&) {
        DeleteFile(file);
        throw;
    } catch (const std::exception& e) {
        DeleteFile(file);
        fail(file, e);
    }
    // Set only after the stream is closed, so that no later write sets the time anew.
    CopyModificationTime(localFile, file);
}

TRenamed TFolderTarget::RenameOver(const std::string& from, const std::string& to)
{
    // A missing source is NotFound, not an error; reached(to) is called only for its link check.
    if (EntryKindOf(reached(from)) != TEntryKind::File)
        return TRenamed::NotFound;
    reached(to);
    // On Windows a file that a reader (a web server sending it to a player) holds open cannot be
    // replaced for that moment: the rename is tried again for a few seconds before it fails.
    constexpr int kAttempts = 40;
    // Forty attempts 100 ms apart give about four seconds; any other error, or a busy file on the
    // last attempt, fails at once.
    for (int attempt = 1;; ++attempt) {
        try {
            tarnwick::RenameOver(native(from), native(to));
            return TRenamed::Done;
        } catch (const EInOutError& e) {
            const bool busy = e.ErrorCode() == errcode::kAccessDenied || e.ErrorCode() == 32;  // sharing violation
            if (!busy || attempt == kAttempts)
                fail(native(to), e);
        } catch (const std::exception& e) {
            fail(native(to), e);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool TFolderTarget::Remove(const std::string& path)
{
    const std::string file = reached(path);
    // No regular file there gives false; a file that cannot be deleted raises Denied.
    if (EntryKindOf(file) != TEntryKind::File)
        return false;
    if (!DeleteFile(file))
        throw ETargetError(TTargetFault::Denied, Printable(file), "the file cannot be deleted.");
    return true;
}

bool TFolderTarget::RemoveFolder(const std::string& folder)
{
    const std::string path = reached(folder);
    return EntryKindOf(path) == TEntryKind::Folder && RemoveDir(path);
}

}  // namespace tarnwick::net
