// publish_plan.cpp -- send or leave, archive by archive.
#include "publish/publish_plan.h"

#include <set>

#include "updatelist/list_paths.h"
#include "runtime/codepage.h"
#include "runtime/compare.h"

namespace tarnwick {

std::optional<std::string> RemoteArchivePath(const std::string& listPath, int codePage)
{
    const auto native = FromCodePage(listPath, codePage);
    if (!native)
        return std::nullopt;
    return WithSlashes(*native) + ".zip";
}

TPublishPlan PlanPublish(const std::vector<TLocalArchive>& local, const std::vector<TListedArchive>& targetList,
                         const std::map<std::string, TTargetFile>& thereByRemote, bool keepsTimes, bool prune,
                         int codePage, const std::set<std::string>& switchedSinceList)
{
    std::map<std::string, const TListedArchive*> listed;  // folded list path -> the target's line
    for (const TListedArchive& line : targetList)
        listed.emplace(AsciiLowerCase(line.Path), &line);

    TPublishPlan plan;
    std::set<std::string> folders{""};
    std::set<std::string> now;
    for (const TLocalArchive& archive : local) {
        now.insert(AsciiLowerCase(archive.Line.Path));
        folders.insert(TargetFolderOf(archive.Remote));
        const auto there = thereByRemote.find(archive.Remote);
        const auto before = listed.find(AsciiLowerCase(archive.Line.Path));
        // Where the target keeps no times, a size alone proves nothing: the target's list must
        // name the file with the same CRC and size.
        const bool listAgrees = before == listed.end()
                                    ? keepsTimes
                                    : before->second->Crc == archive.Line.Crc && before->second->Size == archive.Line.Size;
        const bool same = there != thereByRemote.end() && there->second.Size == archive.Size &&
                          (!keepsTimes || (there->second.UnixTime && there->second.UnixTime == archive.UnixTime)) &&
                          listAgrees && !switchedSinceList.count(archive.Remote);
        if (same) {
            plan.Unchanged.push_back(archive.Remote);
        } else {
            plan.ToSend.push_back(&archive);
            plan.Bytes += archive.Size;
        }
    }
    for (const TListedArchive& line : targetList) {
        const auto remote = RemoteArchivePath(line.Path, codePage);
        if (!remote)
            continue;
        folders.insert(TargetFolderOf(*remote));
        if (prune && !now.count(AsciiLowerCase(line.Path)))
            plan.ToDelete.push_back(*remote);
    }
    plan.Folders.assign(folders.begin(), folders.end());
    return plan;
}

}  // namespace tarnwick
