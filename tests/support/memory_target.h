// memory_target.h -- a publishing target held in memory that writes down every change made to
// it, in order: for checking the order of a publish in milliseconds, and as one more target the
// contract runs against.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "publish/target.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick::test {

class MemoryTarget final : public IPublishTarget {
public:
    struct File {
        std::string Bytes;
        std::int64_t Time = 0;
        bool operator==(const File&) const = default;
    };

    std::string Where(const std::string& path) const override { return "memory:/" + path; }

    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override
    {
        std::lock_guard guard(mutex_);
        const auto it = Files.find(path);
        if (it == Files.end())
            return std::nullopt;
        if (static_cast<std::int64_t>(it->second.Bytes.size()) > maxBytes)
            throw ETargetError(TTargetFault::TooLarge, Where(path), "larger than " + std::to_string(maxBytes) + " bytes");
        return it->second.Bytes;
    }

    std::optional<TTargetFile> Stat(const std::string& path) override
    {
        std::lock_guard guard(mutex_);
        const auto it = Files.find(path);
        if (it == Files.end())
            return std::nullopt;
        return TTargetFile{static_cast<std::int64_t>(it->second.Bytes.size()),
                           KeepsFileTimes ? std::optional<std::int64_t>(it->second.Time) : std::nullopt};
    }

    std::optional<std::vector<std::string>> ListFiles(const std::string& folder) override
    {
        std::lock_guard guard(mutex_);
        if (!Folders.count(folder))
            return std::nullopt;
        std::vector<std::string> names;
        for (const auto& [path, file] : Files)
            if (TargetFolderOf(path) == folder)
                names.push_back(TargetNameOf(path));
        return names;
    }

    void MakeRoot() override {}

    bool MakeFolder(const std::string& folder) override
    {
        std::lock_guard guard(mutex_);
        if (Files.count(folder))
            return false;
        if (!Folders.count(TargetFolderOf(folder)))
            throw ETargetError(TTargetFault::NotFound, Where(folder), "no folder above it");
        if (Folders.insert(folder).second)
            Log.push_back("mkdir " + folder);
        return true;
    }

    bool MakeNewFolder(const std::string& folder) override
    {
        if (OnMakeNewFolder)
            OnMakeNewFolder(folder);
        std::lock_guard guard(mutex_);
        if (Files.count(folder) || !Folders.insert(folder).second)
            return false;
        Log.push_back("mkdir " + folder);
        return true;
    }

    void Put(const std::string& localFile, const std::string& path) override
    {
        File file{ReadWholeFile(localFile), ModificationUnixTime(localFile).value_or(0)};
        std::lock_guard guard(mutex_);
        if (!Folders.count(TargetFolderOf(path)))
            throw ETargetError(TTargetFault::NotFound, Where(path), "no such folder");
        if (SendsAllowed >= 0 && SendsAllowed-- == 0)
            throw ETargetError(TTargetFault::Denied, Where(path), "refused");
        if (StoresNothing)
            file.Bytes.clear();
        if (StoresZeros || (StoresZerosOf && StoresZerosOf(file.Bytes)))
            file.Bytes.assign(file.Bytes.size(), '\0');
        Files[path] = std::move(file);
        Log.push_back("send " + path);
    }

    // Renames over a file unless RenamesOver is false, as some servers do.
    TRenamed RenameOver(const std::string& from, const std::string& to) override
    {
        std::lock_guard guard(mutex_);
        const auto it = Files.find(from);
        if (it == Files.end())
            return TRenamed::NotFound;
        if (!RenamesOver && Files.count(to))
            return TRenamed::Exists;
        if (RenamesAllowed >= 0 && RenamesAllowed-- == 0)
            throw ETargetError(TTargetFault::Timeout, Where(to), "the connection went away");
        Files[to] = it->second;
        Files.erase(from);
        Log.push_back("rename " + from + " " + to);
        if (OnRename)
            OnRename(to);
        return TRenamed::Done;
    }

    bool Remove(const std::string& path) override
    {
        std::lock_guard guard(mutex_);
        if (!Files.erase(path))
            return false;
        Log.push_back("delete " + path);
        return true;
    }

    bool RemoveFolder(const std::string& folder) override
    {
        std::lock_guard guard(mutex_);
        if (!Folders.count(folder))
            return false;
        for (const auto& [path, file] : Files)
            if (path.rfind(folder + "/", 0) == 0)
                return false;
        for (const std::string& other : Folders)
            if (other.rfind(folder + "/", 0) == 0)
                return false;
        Folders.erase(folder);
        Log.push_back("rmdir " + folder);
        return true;
    }

    bool KeepsTimes() const override { return KeepsFileTimes; }

    std::map<std::string, File> Files;
    std::set<std::string> Folders{""};
    std::vector<std::string> Log;  // "mkdir F", "send P", "rename FROM TO", "delete P", "rmdir F"
    int SendsAllowed = -1;         // sends taken before one is refused; -1: every one
    int RenamesAllowed = -1;       // renames done before the connection goes away; -1: every one
    bool RenamesOver = true;
    bool KeepsFileTimes = true;    // false: sizes alone, as an SFTP server's listing
    std::function<void(const std::string&)> OnRename;  // told each final name renamed to
    std::function<void(const std::string&)> OnMakeNewFolder;  // told each folder about to be made new
    bool StoresNothing = false;    // accepts every upload and keeps none of its bytes
    bool StoresZeros = false;      // keeps zeros of the length of every upload
    std::function<bool(const std::string&)> StoresZerosOf;  // ... of each upload whose bytes it picks

private:
    std::mutex mutex_;
};

}  // namespace tarnwick::test
