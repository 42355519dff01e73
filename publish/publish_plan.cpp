// publish_plan.cpp -- send or leave, archive by archive.
#include "publish/publish_plan.h"

#include <set>

#include "updatelist/list_paths.h"
#include "runtime/codepage.h"
#include "runtime/name_order.h"

namespace tarnwick {

std::optional<std::string> RemoteArchivePath(const std::string& listPath, int codePage)
{
    const auto native = FromCodePage(listPath, codePage);
    if (!native)
        return std::nullopt;
    return WithSlashes(*native) + ".zip";
}

namespace {

// Whether the time the target gives is the local one: to the second, or, for an odd second, the
// even second on either side, as a FAT file system (which keeps times to two seconds) holds it.
bool sameTime(std::int64_t there, std::int64_t here)
{
    if (there == here)
        return true;
    const bool fatRounded = (here % 2 != 0) && (there % 2 == 0) && (there - here == 1 || here - there == 1);
    return fatRounded;
}

}  // namespace

TPublishPlan PlanPublish(const std::vector<TLocalArchive>& local, const std::vector<TListedArchive>& targetList,
                         const std::map<std::string, TTargetFile>& thereByRemote, bool keepsTimes, bool prune,
                         int codePage, const std::set<std::string>& switchedSinceList)
{
    // Paths are compared as a target that folds letter case compares them (an NTFS folder or
    // share, a Windows server): the same upper case NTFS gives every letter, not ASCII's alone.
    std::map<std::u16string, const TListedArchive*> listed;  // folded remote path -> the target's line
    for (const TListedArchive& line : targetList)
        if (const auto remote = RemoteArchivePath(line.Path, codePage))
            listed.emplace(NameOrderKey(*remote), &line);

    TPublishPlan plan;
    std::set<std::string> folders{""};
    std::set<std::u16string> now;
    for (const TLocalArchive& archive : local) {
        const std::u16string folded = NameOrderKey(archive.Remote);
        now.insert(folded);
        folders.insert(TargetFolderOf(archive.Remote));
        const auto there = thereByRemote.find(archive.Remote);
        const auto before = listed.find(folded);
        // Where the target keeps no times, a size alone proves nothing: the target's list must
        // name the file with the same CRC and size. A name the list spells in other letters is
        // sent under the new spelling, which a target that folds case would otherwise keep.
        const bool listAgrees = before == listed.end()
                                    ? keepsTimes
                                    : before->second->Crc == archive.Line.Crc && before->second->Size == archive.Line.Size &&
                                          before->second->Path == archive.Line.Path;
        const bool timeAgrees = !keepsTimes || (there != thereByRemote.end() && there->second.UnixTime &&
                                                archive.UnixTime && sameTime(*there->second.UnixTime, *archive.UnixTime));
        const bool same = there != thereByRemote.end() && there->second.Size == archive.Size && timeAgrees &&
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
        // Never a path that names, on a target that folds case, a file the new list keeps.
        if (prune && !now.count(NameOrderKey(*remote)))
            plan.ToDelete.push_back(*remote);
    }
    plan.Folders.assign(folders.begin(), folders.end());
    return plan;
}

}  // namespace tarnwick
