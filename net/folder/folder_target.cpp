// folder_target.cpp -- the folder target.
#include "net/folder/folder_target.h"

#include <chrono>
#include <thread>

#include "builder/build_checks.h"
#include "builder/build_paths.h"
#include "builder/build_state.h"
#include "builder/upload_scan.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick::net {

TFolderTarget::TFolderTarget(std::string root) : root_(std::move(root))
{
    while (root_.size() > 1 && (root_.back() == '/' || root_.back() == kPathDelim))
        root_.pop_back();
}

std::string TFolderTarget::native(const std::string& path) const
{
    std::string out = IncludeTrailingSeparator(root_) + path;
    for (char& c : out)
        if (c == '/')
            c = kPathDelim;
    return out;
}

std::string TFolderTarget::Where(const std::string& path) const { return native(path); }

std::optional<std::string> TFolderTarget::ReadFile(const std::string& path, std::int64_t maxBytes)
{
    const std::string file = native(path);
    if (EntryKindOf(file) != TEntryKind::File)
        return std::nullopt;
    try {
        return ReadWholeFile(file, maxBytes);
    } catch (const EReadError&) {
        throw EBuildError(Printable(file) + ": larger than " + std::to_string(maxBytes) + " bytes");
    } catch (const std::exception& e) {
        RaiseAbout(file, e);
    }
}

std::optional<TTargetFile> TFolderTarget::Look(const std::string& path)
{
    const std::string file = native(path);
    if (EntryKindOf(file) != TEntryKind::File)
        return std::nullopt;
    const auto found = FindPath(file);
    if (!found)
        return std::nullopt;
    return TTargetFile{found->Size, ModificationUnixTime(file)};
}

void TFolderTarget::MakeFolders(const std::string& folder)
{
    const std::string path = native(folder);
    if (EntryKindOf(path) == TEntryKind::Link)
        throw EBuildError("\"" + Printable(path) + "\" is a link; publishing writes only into real folders.");
    if (!ForceDirectories(path))
        throw EBuildError(Printable(path) + ": the folder cannot be created.");
}

void TFolderTarget::Send(const std::string& localFile, const std::string& path)
{
    const std::string file = native(path);
    try {
        if (!CreateNewFile(file))
            throw EInOutError(errcode::kAccessDenied);  // something stands at a fresh temporary name
        TFileStream in(localFile, FileMode::OpenRead);
        TFileStream out(file, FileMode::Create);
        std::string buffer(1 << 16, '\0');
        for (;;) {
            const std::int64_t got = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
            if (got <= 0)
                break;
            out.WriteBuffer(buffer.data(), got);
        }
        out.Close();
    } catch (const std::exception& e) {
        DeleteFile(file);
        RaiseAbout(file, e);
    }
    CopyModificationTime(localFile, file);
}

void TFolderTarget::Rename(const std::string& from, const std::string& to)
{
    // On Windows a file that a reader (a web server sending it to a player) holds open cannot be
    // replaced for that moment: the rename is tried again for a few seconds before it fails.
    constexpr int kAttempts = 40;
    for (int attempt = 1;; ++attempt) {
        try {
            RenameOver(native(from), native(to));
            return;
        } catch (const EInOutError& e) {
            const bool busy = e.ErrorCode() == errcode::kAccessDenied || e.ErrorCode() == 32;  // sharing violation
            if (!busy || attempt == kAttempts)
                RaiseAbout(native(to), e);
        } catch (const std::exception& e) {
            RaiseAbout(native(to), e);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void TFolderTarget::Delete(const std::string& path)
{
    const std::string file = native(path);
    if (EntryKindOf(file) == TEntryKind::File && !DeleteFile(file))
        throw EBuildError("\"" + Printable(file) + "\" cannot be deleted.");
}

bool TFolderTarget::RemoveEmptyFolder(const std::string& folder)
{
    const std::string path = native(folder);
    return EntryKindOf(path) == TEntryKind::Folder && RemoveDir(path);
}

std::vector<std::string> TFolderTarget::Leftovers(const std::vector<std::string>&)
{
    // One scan of the whole folder finds those in folders no list names any more, too.
    std::vector<std::string> paths;
    const std::string prefix = IncludeTrailingSeparator(root_);
    for (const std::string& file : ScanUpload(root_).Leftovers) {
        std::string relative = file.substr(prefix.size());
        for (char& c : relative)
            if (c == kPathDelim)
                c = '/';
        paths.push_back(relative);
    }
    return paths;
}

}  // namespace tarnwick::net
