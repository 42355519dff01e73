// staged_set.cpp -- temporary files beside their final paths, and the switch.
#include "builder/staged_set.h"

#include <algorithm>

#include "builder/build_checks.h"
#include "builder/build_paths.h"
#include "runtime/filesystem.h"

namespace tarnwick {

void RemoveLeftovers(const std::vector<std::string>& leftovers)
{
    for (const std::string& path : leftovers)
        DeleteFile(path);
}

TStagedSet::TStagedSet(std::string upload) : upload_(std::move(upload)) {}

TStagedSet::~TStagedSet()
{
    if (!committed_)
        Rollback();
}

void TStagedSet::MakeFolder(const std::string& path)
{
    if (DirectoryExists(path))
        return;
    // Its parents come first in the walk's order, so one level is made here.
    if (!CreateDir(path) && !DirectoryExists(path))
        throw EBuildError(Printable(path) + ": the mirror folder cannot be created.");
    madeFolders_.push_back(path);
}

std::string TStagedSet::NewTemporaryFile(const std::string& finalPath)
{
    const std::string folder = finalPath.substr(0, finalPath.size() - ExtractFileName(finalPath).size());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned number = 0;
        {
            std::lock_guard lock(mutex_);
            number = counter_++;
        }
        const std::string path = folder + TemporaryName(number);
        try {
            if (!CreateNewFile(path))
                continue;  // a file of the publisher's with this very name
        } catch (const std::exception& e) {
            RaiseAbout(finalPath, e);
        }
        std::lock_guard lock(mutex_);
        temporaries_.push_back(path);
        return path;
    }
    throw EBuildError(Printable(finalPath) + ": no temporary name is free beside it.");
}

void TStagedSet::Discard(const std::string& temporary)
{
    DeleteFile(temporary);
    std::lock_guard lock(mutex_);
    temporaries_.erase(std::remove(temporaries_.begin(), temporaries_.end(), temporary), temporaries_.end());
}

void TStagedSet::Stage(const std::string& temporary, const std::string& finalPath)
{
    staged_.emplace_back(temporary, finalPath);
}

void TStagedSet::Commit()
{
    for (const auto& [temporary, finalPath] : staged_) {
        try {
            RenameOver(temporary, finalPath);
        } catch (const std::exception& e) {
            // The temporary files not switched yet go; those switched are no longer there.
            const std::string failed = finalPath;  // Rollback clears what it names
            Rollback();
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
        DeleteFile(path);
    // Deepest first; a folder that holds anything (a switched archive) stays.
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it)
        RemoveDir(*it);
    madeFolders_.clear();
    staged_.clear();
}

}  // namespace tarnwick
