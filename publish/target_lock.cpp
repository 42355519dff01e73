// target_lock.cpp -- the lock folder and its holder file.
#include "publish/target_lock.h"

#include <cstdlib>
#include <ctime>

#include "runtime/printable.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "runtime/stream.h"
#include "runtime/sysinfo.h"

namespace tarnwick {
namespace {

const std::string kHolderFile = std::string(kTargetLockFolder) + "/holder";

}  // namespace

std::string TTargetLock::HolderText()
{
    const char* user = std::getenv("USER");
    if (!user || !*user)
        user = std::getenv("USERNAME");
    const std::string machine = MachineName();
    char since[32] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* utc = std::gmtime(&now))
        std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S UTC", utc);
    return std::string(user && *user ? user : "someone") + (machine.empty() ? "" : " on " + machine) + ", process " +
           std::to_string(ProcessId()) + ", since " + since;
}

bool TTargetLock::LeftByEndedProcess(const std::string& holder)
{
    const std::size_t on = holder.find(" on ");
    const std::size_t process = holder.find(", process ");
    if (on == std::string::npos || process == std::string::npos || process < on)
        return false;
    const std::string machine = holder.substr(on + 4, process - on - 4);
    const std::size_t digits = process + 10;
    const std::size_t end = holder.find_first_not_of("0123456789", digits);
    if (machine.empty() || machine != MachineName() || end == digits || end - digits > 9)
        return false;
    return !ProcessRuns(std::stoi(holder.substr(digits, end - digits)));
}

TTargetLock::TTargetLock(IPublishTarget& target, TPublishPlace& place, bool breakLock) : target_(target)
{
    place.MakeFolders("");
    if (breakLock)
        release();
    bool taken = target_.MakeNewFolder(kTargetLockFolder);
    std::string holder;
    if (!taken) {
        try {
            if (const auto text = target_.ReadFile(kHolderFile, 4096))
                holder = text->substr(0, text->find('\n'));
        } catch (const std::exception&) {
        }
        // A publish of this machine that has ended without releasing it (its server went
        // away, say) holds nothing any more.
        if (LeftByEndedProcess(holder)) {
            release();
            taken = target_.MakeNewFolder(kTargetLockFolder);
        }
    }
    if (!taken) {
        holder = holder.empty() ? "who holds it does not say" : "held by " + Printable(holder);
        throw ETargetError(TTargetFault::Busy, target_.Where(std::string(kTargetLockFolder) + "/"),
                           "another publish is using this target (" + holder +
                               "); nothing was changed. Run again once it has ended. A publish that was killed "
                               "leaves this lock behind: when no publish is running, --break-lock removes it.");
    }
    // The holder's file, sent as any file is: from a local copy.
    std::string local;
    try {
        local = CreateUniqueTempFile(GetTempFolder());
        if (local.empty())
            throw ETargetError(TTargetFault::InOut, target_.Where(kHolderFile), "no temporary file can be made for it");
        {
            TFileStream out(local, FileMode::Create);
            const std::string text = HolderText() + "\n";
            out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
            out.Close();
        }
        target_.Put(local, kHolderFile);
        DeleteFile(local);
    } catch (...) {
        if (!local.empty())
            DeleteFile(local);
        release();
        throw;
    }
}

TTargetLock::~TTargetLock()
{
    try {
        release();
    } catch (...) {
    }
}

void TTargetLock::release()
{
    // Given back also when the user interrupted the publish: that is why it unwinds.
    const TInterruptionDeferred toTheEnd;
    if (const auto names = target_.ListFiles(kTargetLockFolder))
        for (const std::string& name : *names)
            target_.Remove(std::string(kTargetLockFolder) + "/" + name);
    target_.RemoveFolder(kTargetLockFolder);
}

}  // namespace tarnwick
