// target_lock.cpp -- the lock folder, its holder file and the claim under which a lock left
// behind is taken over.
#include "publish/target_lock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "runtime/printable.h"
#include "runtime/stream.h"
#include "runtime/sysinfo.h"

namespace tarnwick {
namespace {

const std::string kHolderFile = std::string(kTargetLockFolder) + "/holder";
// Made inside a lock by the one runner that removes it: making a folder is atomic, so of two
// runners that both found the lock stale only one goes on.
const std::string kClaimFolder = std::string(kTargetLockFolder) + "/~taking-over";
constexpr int kAttempts = 4;

std::string ValueOf(const std::string& text, const std::string& key)
{
    const std::string start = "\n" + key + "=";
    const std::size_t at = text.find(start);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + start.size();
    return text.substr(from, text.find('\n', from) - from);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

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
    const TProcessIdentity self = ThisProcessIdentity();
    return std::string(user && *user ? user : "someone") + (machine.empty() ? "" : " on " + machine) + ", process " +
           std::to_string(self.Pid) + ", since " + since + "\nboot=" + self.Boot + "\npid-namespace=" + self.PidSpace +
           "\nprocess=" + std::to_string(self.Pid) + "\nstarted=" + self.Started + "\n";
}

bool TTargetLock::LeftByEndedProcess(const std::string& holderFile)
{
    TProcessIdentity holder;
    holder.Boot = ValueOf(holderFile, "boot");
    holder.PidSpace = ValueOf(holderFile, "pid-namespace");
    holder.Started = ValueOf(holderFile, "started");
    const std::string pid = ValueOf(holderFile, "process");
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
        return false;
    holder.Pid = std::stoi(pid);
    return FateOf(holder) == TProcessFate::Ended;
}

TTargetLock::TTargetLock(IPublishTarget& target, TPublishPlace& place, bool breakLock) : target_(target)
{
    place.MakeFolders("");
    std::string seen;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(150 * attempt));
        if (take())
            return;
        try {
            seen = target_.ReadFile(kHolderFile, 4096).value_or("");
        } catch (const ETargetError&) {
            seen.clear();
        }
        // A lock is removed only when it is provably stale, or when the user says so; and then
        // only the one that was looked at.
        const bool stale = LeftByEndedProcess(seen);
        if (!breakLock && !stale)
            break;
        takeOver(seen, breakLock && !stale);
    }
    const std::string holder = seen.empty() ? "who holds it does not say" : "held by " + Printable(FirstLine(seen));
    throw ETargetError(TTargetFault::Busy, target_.Where(std::string(kTargetLockFolder) + "/"),
                       "another publish is using this target (" + holder +
                           "); nothing was changed. Run again once it has ended. A publish that was killed "
                           "leaves this lock behind: when no publish is running, --break-lock removes it.");
}

bool TTargetLock::take()
{
    if (!target_.MakeNewFolder(kTargetLockFolder))
        return false;
    // The holder's file, sent as any file is: from a local copy.
    const std::string text = HolderText();
    std::string local;
    try {
        local = CreateUniqueTempFile(GetTempFolder());
        if (local.empty())
            throw ETargetError(TTargetFault::InOut, target_.Where(kHolderFile), "no temporary file can be made for it");
        {
            TFileStream out(local, FileMode::Create);
            out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
            out.Close();
        }
        // Released later only while it still reads as it does now: what this server keeps of it.
        holder_ = target_.PutAndReadBack(local, kHolderFile, 4096).value_or("");
        DeleteFile(local);
    } catch (...) {
        if (!local.empty())
            DeleteFile(local);
        // The folder was made by this call a moment ago: it goes with whatever arrived in it.
        const TInterruptionDeferred toTheEnd;
        try {
            target_.Remove(kHolderFile);
            removeLockFolder();
        } catch (...) {
        }
        throw;
    }
    return true;
}

bool TTargetLock::takeOver(const std::string& seen, bool breaking)
{
    bool claimed = false;
    try {
        claimed = target_.MakeNewFolder(kClaimFolder);
        // --break-lock also clears the claim of a runner that was killed while taking over.
        if (!claimed && breaking && target_.RemoveFolder(kClaimFolder))
            claimed = target_.MakeNewFolder(kClaimFolder);
    } catch (const ETargetError& e) {
        // The lock went meanwhile (its holder ended and released it): the next attempt takes it.
        if (e.Fault() != TTargetFault::NotFound && holderThere())
            throw;
        return false;
    }
    if (!claimed)
        return false;
    // Still the lock that was looked at? Another runner may have removed it and taken its own.
    std::string now;
    try {
        now = target_.ReadFile(kHolderFile, 4096).value_or("");
    } catch (const ETargetError&) {
        target_.RemoveFolder(kClaimFolder);
        return false;
    }
    if (now != seen) {
        target_.RemoveFolder(kClaimFolder);
        return false;
    }
    if (const auto names = target_.ListFiles(kTargetLockFolder))
        for (const std::string& name : *names)
            target_.Remove(std::string(kTargetLockFolder) + "/" + name);
    target_.RemoveFolder(kClaimFolder);
    removeLockFolder();
    return true;
}

bool TTargetLock::holderThere()
{
    try {
        return target_.ReadFile(kHolderFile, 4096).has_value();
    } catch (const ETargetError&) {
        return true;  // unreadable is not gone
    }
}

void TTargetLock::removeLockFolder()
{
    // A runner's claim stands inside for a moment while it finds the lock is not the stale one
    // it looked at: the folder goes once the claim has.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (target_.RemoveFolder(kTargetLockFolder))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * (attempt + 1)));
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
    if (!holder_)
        return;
    // Given back also when the user interrupted the publish: that is why it unwinds. Only a
    // lock that is still this publish's own: one broken by --break-lock is another's now.
    const TInterruptionDeferred toTheEnd;
    const std::string mine = std::move(*holder_);
    holder_.reset();
    const auto current = target_.ReadFile(kHolderFile, 4096);
    if (!current || *current != mine)
        return;
    // The holder file first (it was just read: nothing else stands there): a folder with
    // something in it cannot be removed.
    target_.RemoveOwn(kHolderFile);
    removeLockFolder();
}

}  // namespace tarnwick
