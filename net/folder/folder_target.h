// folder_target.h -- a folder on this machine or a mounted share as a publishing target.
#pragma once

#include <string>

#include "builder/publish_target.h"

namespace tarnwick::net {

// A folder on this machine or a mounted share. Raises EBuildError naming the path for every
// failure.
class TFolderTarget final : public IPublishTarget {
public:
    explicit TFolderTarget(std::string root);
    std::string Where(const std::string& path) const override;
    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override;
    std::optional<TTargetFile> Look(const std::string& path) override;
    void MakeFolders(const std::string& folder) override;
    void Send(const std::string& localFile, const std::string& path) override;
    void Rename(const std::string& from, const std::string& to) override;
    void Delete(const std::string& path) override;
    bool RemoveEmptyFolder(const std::string& folder) override;
    std::vector<std::string> Leftovers(const std::vector<std::string>& folders) override;
    bool KeepsTimes() const override { return true; }

private:
    std::string native(const std::string& path) const;
    std::string root_;
};

}  // namespace tarnwick::net
