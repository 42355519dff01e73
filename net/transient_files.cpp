// transient_files.cpp -- the registry of temporary files in flight. The slots hold the paths
// as fixed arrays, so that the handler of an interruption reads them without allocating.
#include "net/transient_files.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "net/transient_files_platform.h"
#include "runtime/filesystem.h"

namespace tarnwick::net {
namespace {

std::mutex registryMutex;

}  // namespace

TransientSlot transientSlots[kMaxTransientFiles];

TTransientFile::TTransientFile()
{
    std::lock_guard lock(registryMutex);
    for (int i = 0; i < kMaxTransientFiles; ++i) {
        if (transientSlots[i].Used.load())
            continue;
        const std::string path = CreateUniqueTempFile(GetTempFolder());
        if (path.empty() || path.size() >= sizeof transientSlots[i].Path) {
            if (!path.empty())
                DeleteFile(path);
            return;
        }
        std::memcpy(transientSlots[i].Path, path.c_str(), path.size() + 1);
        transientSlots[i].Used.store(true);
        path_ = path;
        slot_ = i;
        return;
    }
}

TTransientFile::~TTransientFile()
{
    if (slot_ < 0)
        return;
    std::lock_guard lock(registryMutex);
    DeleteFile(path_);
    transientSlots[slot_].Used.store(false);
}

}  // namespace tarnwick::net
