// set_watch_util.cpp -- the watch of a publishing target.
#include "set_watch_util.h"

#include "builder/reuse.h"
#include "updatelist/update_list_reader.h"
#include "support/test_support.h"

namespace tarnwick::test {

MixedSetWatcher::MixedSetWatcher(std::string folder, std::string oldList, std::string newList)
    : folder_(std::move(folder)), oldList_(std::move(oldList)), newList_(std::move(newList))
{
    thread_ = std::thread([this] {
        while (!done_)
            look();
    });
}

const std::vector<std::string>& MixedSetWatcher::Stop()
{
    done_ = true;
    if (thread_.joinable())
        thread_.join();
    return faults_;
}

void MixedSetWatcher::look()
{
    ++looks_;
    std::string list;
    try {
        list = ReadFileBytes(folder_ + kSep + "updates.lst");
    } catch (const std::exception&) {
        return;  // on Windows, a file being replaced cannot be opened for that moment
    }
    if (list != oldList_ && list != newList_) {
        faults_.push_back("a list that is neither the old nor the new one");
        return;
    }
    for (const TListedArchive& line : ParseUpdateList(list).Archives) {
        std::string path = folder_ + kSep + line.Path + ".zip";
        for (char& c : path)
            if (c == '\\')
                c = kSep[0];
        const TArchiveInspection inside = InspectArchive(path, true);
        if (!inside.Readable && inside.Problem.rfind("Impossible d'ouvrir", 0) == 0)
            continue;  // the same moment of a replacement on Windows: a player's request fails, no mix
        if (!inside.Readable || !inside.DataSound)
            faults_.push_back(line.Path + ": not whole");
        else if (list == newList_ && inside.Entry.Crc != line.Crc)
            faults_.push_back(line.Path + ": older than the list");
    }
}

}  // namespace tarnwick::test
