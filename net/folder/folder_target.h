// folder_target.h -- a folder on this machine or a mounted share as a publishing target.
#pragma once

#include <string>

#include "publish/target.h"

namespace tarnwick::net {

// A folder on this machine or a mounted share. Failures raise ETargetError naming the path,
// with the runtime's words. Below the root no link is ever followed or replaced: a link (a
// symbolic link, a junction) on the way to a path, or at it, raises ETargetError naming it, so
// that nothing is read, written or deleted outside the target.
class TFolderTarget final : public IPublishTarget {
public:
    explicit TFolderTarget(std::string root);
    std::string Where(const std::string& path) const override;
    std::optional<TTargetFile> Stat(const std::string& path) override;
    std::optional<std::vector<std::string>> ListFiles(const std::string& folder) override;
    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override;
    void MakeRoot() override;
    bool MakeFolder(const std::string& folder) override;
    bool MakeNewFolder(const std::string& folder) override;
    void Put(const std::string& localFile, const std::string& path) override;
    TRenamed RenameOver(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& path) override;
    bool RemoveFolder(const std::string& folder) override;
    bool KeepsTimes() const override { return true; }

private:
    std::string native(const std::string& path) const;
    // native(path) once no part of path below the root is a link.
    std::string reached(const std::string& path) const;
    std::string root_;
};

}  // namespace tarnwick::net
