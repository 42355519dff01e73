// staged_set.cpp -- temporary files beside their final paths, and the switch.
#include "builder/staged_set.h"

#include <algorithm>

#include "builder/build_checks.h"
#include "runtime/names.h"
#include "runtime/printable.h"
#include "updatelist/temporary_names.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"

namespace tarnwick {
namespace {

TFolderHandle openUpload(const std::string& upload)
{
    try {
        return TFolderHandle::Open(upload);
    } catch (const std::exception& e) {
        RaiseAbout(upload, e);
    }
}

bool isDelimiter(char c) { return c == kPathDelim || c == '/'; }

}  // namespace

TStagedSet::TStagedSet(std::string upload) : upload_(std::move(upload)), root_(openUpload(upload_)) {}

TStagedSet::~TStagedSet()
{
    if (!committed_)
        Rollback();
}

TStagedSet::TFolderChain TStagedSet::openFolderOf(const std::string& path) const
{
    const std::string prefix = IncludeTrailingSeparator(upload_);
    if (path.compare(0, prefix.size(), prefix) != 0)
        throw EBuildError(Printable(path) + " lies outside the Upload folder " + Printable(upload_) + ".");
    TFolderChain chain;
    const TFolderHandle* at = &root_;
    std::size_t start = prefix.size();
    for (std::size_t end = start; end < path.size(); ++end) {
        if (!isDelimiter(path[end]))
            continue;
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        try {
            TFolderHandle next = at->OpenFolder(part);
            // A descriptor reaches its folder on its own: deep trees need no more than one.
            if (!TFolderHandle::kHoldParents)
                chain.clear();
            chain.push_back(std::move(next));
        } catch (const std::exception&) {
            const std::string folder = path.substr(0, end);
            if (EntryKindOf(folder) == TEntryKind::Link)
                throw EBuildError("\"" + Printable(folder) + "\" became a link while the build ran; nothing was "
                                  "written through it. Build again.");
            throw;
        }
        at = &chain.back();
    }
    return chain;
}

void TStagedSet::deleteIfReached(const std::string& path) const noexcept
{
    try {
        const TFolderChain chain = openFolderOf(path);
        (chain.empty() ? root_ : chain.back()).DeleteFile(ExtractFileName(path));
    } catch (...) {
        // Its folder is no longer reached from Upload without a link: the next build's sweep
        // takes the file.
    }
}

void TStagedSet::RemoveLeftovers(const std::vector<std::string>& leftovers)
{
    for (const std::string& path : leftovers)
        deleteIfReached(path);
}

void TStagedSet::MakeFolder(const std::string& path)
{
    try {
        // Its parents come first in the walk's order, so one level is made here.
        const TFolderChain parents = openFolderOf(path);
        const TFolderHandle& parent = parents.empty() ? root_ : parents.back();
        const std::string name = ExtractFileName(path);
        if (parent.MakeFolder(name)) {
            madeFolders_.push_back(path);
            return;
        }
        parent.OpenFolder(name);  // it stood there: a folder, not a link or a file
    } catch (const EBuildError&) {
        throw;
    } catch (const std::exception&) {
        if (EntryKindOf(path) == TEntryKind::Link)
            throw EBuildError("\"" + Printable(path) + "\" became a link while the build ran; nothing was written "
                              "through it. Build again.");
        throw EBuildError(Printable(path) + ": the mirror folder cannot be created.");
    }
}

TTemporaryFile TStagedSet::NewTemporaryFile(const std::string& finalPath)
{
    const std::string folder = finalPath.substr(0, finalPath.size() - ExtractFileName(finalPath).size());
    TFolderChain chain;
    try {
        chain = openFolderOf(finalPath);
    } catch (const EBuildError&) {
        throw;
    } catch (const std::exception& e) {
        RaiseAbout(finalPath, e);
    }
    const TFolderHandle& parent = chain.empty() ? root_ : chain.back();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned number = 0;
        {
            std::lock_guard lock(mutex_);
            number = counter_++;
        }
        const std::string name = TemporaryName(number);
        std::unique_ptr<TFileStream> stream;
        try {
            stream = parent.CreateNewFile(name);
        } catch (const std::exception& e) {
            RaiseAbout(finalPath, e);
        }
        if (!stream)
            continue;  // a file of the publisher's with this very name
        std::string path = folder + name;
        std::lock_guard lock(mutex_);
        temporaries_.push_back(path);
        return {std::move(path), std::move(stream)};
    }
    throw EBuildError(Printable(finalPath) + ": no temporary name is free beside it.");
}

void TStagedSet::Discard(TTemporaryFile& file)
{
    file.Stream.reset();
    const std::string& temporary = file.Path;
    deleteIfReached(temporary);
    std::lock_guard lock(mutex_);
    temporaries_.erase(std::remove(temporaries_.begin(), temporaries_.end(), temporary), temporaries_.end());
}

void TStagedSet::Stage(const std::string& temporary, const std::string& finalPath)
{
    staged_.emplace_back(temporary, finalPath);
}

void TStagedSet::Commit()
{
    // The switch runs to its end once begun: a stop asked meanwhile waits for it.
    const TInterruptionDeferred deferred;
    // Staged files come folder by folder in the walk's order: a folder's chain is opened once
    // for its run of files.
    std::string chainFolder;
    TFolderChain chain;
    bool opened = false;
    for (const auto& [temporary, finalPath] : staged_) {
        try {
            const std::string folder = finalPath.substr(0, finalPath.size() - ExtractFileName(finalPath).size());
            if (!opened || folder != chainFolder) {
                chain = openFolderOf(finalPath);
                chainFolder = folder;
                opened = true;
            }
            (chain.empty() ? root_ : chain.back()).RenameOver(ExtractFileName(temporary), ExtractFileName(finalPath));
        } catch (const std::exception& e) {
            // The temporary files not switched yet go; those switched are no longer there.
            const std::string failed = finalPath;  // Rollback clears what it names
            chain.clear();
            Rollback();
            if (dynamic_cast<const EBuildError*>(&e))
                throw;
            RaiseAbout(failed, e);
        }
    }
    // Every temporary file made and not discarded was staged, and is now in place.
    std::lock_guard lock(mutex_);
    temporaries_.clear();
    committed_ = true;
}

void TStagedSet::Rollback() noexcept
{
    std::vector<std::string> temporaries;
    {
        std::lock_guard lock(mutex_);
        temporaries.swap(temporaries_);
    }
    for (const std::string& path : temporaries)
        deleteIfReached(path);
    // Deepest first; a folder that holds anything (a switched archive) stays.
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) {
        try {
            const TFolderChain chain = openFolderOf(*it);
            (chain.empty() ? root_ : chain.back()).RemoveFolder(ExtractFileName(*it));
        } catch (...) {
        }
    }
    madeFolders_.clear();
    staged_.clear();
}

}  // namespace tarnwick
