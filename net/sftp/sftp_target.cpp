// sftp_target.cpp -- the SFTP target: sessions of SFTP version 3 over OpenSSH's ssh (its
// "-s ... sftp" subsystem), so that the user's ssh configuration, agent, keys and known hosts
// make the connection, and every name goes to the server as the bytes it is. Up to
// options.Connections sessions; each folder is read once and kept until something changes there.
#include "net/sftp/sftp_target.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "net/sftp/sftp_session.h"
#include "runtime/filesystem.h"
#include "runtime/process.h"

namespace tarnwick::net {
namespace {

using sftp::TAttrs;
using sftp::TSession;
using sftp::TStatus;

constexpr const char* kHelperVariable = "TARNWICK_PASSWORD_HELPER";

TTargetFault faultOf(const TStatus& status)
{
    switch (status.Code) {
    case sftp::kNoSuchFile:
        return TTargetFault::NotFound;
    case sftp::kPermissionDenied:
        return TTargetFault::Denied;
    default:
        return TTargetFault::InOut;
    }
}

class TSftpTarget final : public IPublishTarget {
public:
    TSftpTarget(const TTargetUrl& url, const TNetworkOptions& options) : url_(url), options_(options)
    {
        if (!LoginIsClean(options.Login))
            throw ETargetError(TTargetFault::LoginRefused, DisplayUrl(url),
                               "the user name or the password holds a control character");
        if (options_.Login.Password) {
            // ssh asks this program for the password (SSH_ASKPASS), which hands on the one found.
            env_ = {{"SSH_ASKPASS", ThisProgramPath()},
                    {"SSH_ASKPASS_REQUIRE", "force"},
                    {kHelperVariable, "1"},
                    {"TARNWICK_PASSWORD", *options_.Login.Password}};
        }
        try {
            idle_.push_back(std::make_unique<TSession>(command(false, false), DisplayUrl(url_), options_.TimeoutSeconds));
        } catch (const ETargetError& e) {
            if (e.Fault() == TTargetFault::HostKey)
                throw ETargetError(e.Fault(), DisplayUrl(url_), hostKeyProblem(e.Said()));
            if (e.Fault() == TTargetFault::LoginRefused)
                throw ETargetError(e.Fault(), DisplayUrl(url_),
                                   "the server refused the login" +
                                       (options_.Login.User.empty() ? std::string() : " of " + options_.Login.User) +
                                       (options_.Login.Password
                                            ? std::string(" (a wrong key or password?): ")
                                            : " (no key it takes, and no password found: looked in TARNWICK_PASSWORD "
                                              "and the netrc file " + NetrcPath() + "): ") +
                                       e.Said());
            throw;
        }
        opened_ = 1;
        // The other sessions start at once, in the background: each costs the round trips of an
        // ssh login, which a distant server makes long, and the transfers will want them all.
        for (; opened_ < options_.Connections; ++opened_)
            openers_.emplace_back([this] { openAhead(); });
    }

    ~TSftpTarget() override
    {
        for (std::thread& opener : openers_)
            opener.join();
    }

    std::string Where(const std::string& path) const override { return DisplayUrl(url_) + path; }

    std::optional<TTargetFile> Stat(const std::string& path) override
    {
        const auto attrs = entry(TargetFolderOf(path), TargetNameOf(path));
        return attrs ? fileOf(*attrs, path) : std::nullopt;
    }

    std::optional<std::vector<std::string>> ListFiles(const std::string& folder) override
    {
        const auto entries = listing(folder);
        if (!entries)
            return std::nullopt;
        std::vector<std::string> names;
        for (const auto& [name, attrs] : *entries)
            if (attrs.IsFile())
                names.push_back(name);
        return names;
    }

    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override
    {
        const auto file = Stat(path);
        if (!file)
            return std::nullopt;
        if (file->Size > maxBytes)
            throw ETargetError(TTargetFault::TooLarge, Where(path), "larger than " + std::to_string(maxBytes) + " bytes");
        TLease session(*this);
        TStatus status;
        say("read " + onServer(path));
        std::string data = session->ReadFile(onServer(path), maxBytes, status);
        if (status.Code == sftp::kNoSuchFile)
            return std::nullopt;
        check(status, path);
        return data;
    }

    // The target's own folder and those above it: an existing folder makes mkdir fail, what
    // counts is that there is one afterwards.
    void MakeRoot() override
    {
        TLease session(*this);
        const std::string root = onServer("");
        for (std::size_t at = root.front() == '/' ? 1 : 0; at < root.size();) {
            std::size_t end = root.find('/', at);
            if (end == std::string::npos)
                end = root.size();
            const std::string made = root.substr(0, end);
            at = end + 1;
            if (made != "." && made.back() != '/') {
                say("mkdir " + made);
                session->MakeFolder(made);
            }
        }
        TStatus looked;
        const auto attrs = session->Lstat(root, looked);
        forget("");
        if (!attrs)
            throw ETargetError(faultOf(looked), DisplayUrl(url_), "the target folder cannot be made: " + sftp::StatusText(looked));
        if (!attrs->IsFolder())
            throw ETargetError(TTargetFault::Denied, DisplayUrl(url_), "not a folder");
    }

    bool MakeFolder(const std::string& folder) override { return MakeFolderMany({folder})[0]; }

    // The folders of a level made together; mkdir fails where one stands already, so only
    // those that failed are looked at.
    std::vector<bool> MakeFolderMany(const std::vector<std::string>& folders) override
    {
        std::vector<bool> made(folders.size(), false);
        std::vector<std::size_t> asked;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (const auto known = cachedEntry(TargetFolderOf(folders[i]), TargetNameOf(folders[i]))) {
                if (*known) {
                    made[i] = (*known)->IsFolder();
                    continue;
                }
            }
            say("mkdir " + onServer(folders[i]) + (folders.size() > 1 ? " (sent together with the level's others)" : ""));
            asked.push_back(i);
            paths.push_back(onServer(folders[i]));
        }
        if (asked.empty())
            return made;
        TLease session(*this);
        const std::vector<TStatus> statuses = session->MakeFolders(paths);
        std::vector<std::size_t> refused;
        std::vector<std::string> refusedPaths;
        for (std::size_t k = 0; k < asked.size(); ++k) {
            // The parent's listing and the folder's own (read as missing before) are out of date.
            forget(TargetFolderOf(folders[asked[k]]));
            forget(folders[asked[k]]);
            if (statuses[k].Code == sftp::kOk) {
                made[asked[k]] = true;
            } else {
                refused.push_back(k);
                refusedPaths.push_back(paths[k]);
            }
        }
        if (refused.empty())
            return made;
        const auto looked = session->LstatMany(refusedPaths);
        for (std::size_t r = 0; r < refused.size(); ++r) {
            const std::size_t k = refused[r];
            if (looked[r].Attrs)
                made[asked[k]] = looked[r].Attrs->IsFolder();
            else
                check(statuses[k], folders[asked[k]]);
        }
        return made;
    }

    // Looked at by path, each at once: a folder's listing would be read again after every change.
    std::vector<std::optional<TTargetFile>> StatMany(const std::vector<std::string>& paths) override
    {
        std::vector<std::string> onServerPaths;
        for (const std::string& path : paths) {
            say("lstat " + onServer(path) + (paths.size() > 1 ? " (sent together with the group's others)" : ""));
            onServerPaths.push_back(onServer(path));
        }
        std::vector<sftp::TSession::TLooked> looked;
        {
            TLease session(*this);
            looked = session->LstatMany(onServerPaths);
        }
        std::vector<std::optional<TTargetFile>> files;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!looked[i].Attrs) {
                if (looked[i].Status.Code != sftp::kNoSuchFile)
                    check(looked[i].Status, paths[i]);
                files.emplace_back();
                continue;
            }
            files.push_back(fileOf(*looked[i].Attrs, paths[i]));
        }
        return files;
    }

    bool MakeNewFolder(const std::string& folder) override
    {
        TLease session(*this);
        // Refused because it stood there, it may be gone by the time it is looked for (another
        // publish released its lock meanwhile): then it is made again.
        for (int attempt = 1;; ++attempt) {
            say("mkdir " + onServer(folder));
        const TStatus status = session->MakeFolder(onServer(folder));
            forget(TargetFolderOf(folder));
            if (status.Code == sftp::kOk)
                return true;
            TStatus looked;
            if (session->Lstat(onServer(folder), looked))
                return false;
            if (attempt == 3) {
                check(status, folder);
                return false;
            }
        }
    }

    void Put(const std::string& localFile, const std::string& path) override
    {
        std::optional<std::uint32_t> time;
        if (const auto local = ModificationUnixTime(localFile); local && *local >= 0 && *local <= 0xFFFFFFFFLL)
            time = static_cast<std::uint32_t>(*local);
        TLease session(*this);
        say("write " + onServer(path) + " (open, write, setstat, close)");
        const TStatus status = session->WriteFile(localFile, onServer(path), time);
        forget(TargetFolderOf(path));
        check(status, path);
    }

    // Every file of the group in flight together on one session.
    void PutMany(const std::vector<std::pair<std::string, std::string>>& files) override
    {
        if (files.size() == 1) {
            Put(files[0].first, files[0].second);
            return;
        }
        std::vector<sftp::TSession::TWriteJob> jobs;
        for (const auto& [localFile, path] : files) {
            std::optional<std::uint32_t> time;
            if (const auto local = ModificationUnixTime(localFile); local && *local >= 0 && *local <= 0xFFFFFFFFLL)
                time = static_cast<std::uint32_t>(*local);
            say("write " + onServer(path) + " (open, write, setstat, close; in flight with " +
                std::to_string(files.size() - 1) + " more)");
            jobs.push_back({localFile, onServer(path), time});
        }
        TLease session(*this);
        const std::vector<TStatus> statuses = session->WriteFiles(jobs);
        for (const auto& [localFile, path] : files)
            forget(TargetFolderOf(path));
        for (std::size_t i = 0; i < files.size(); ++i)
            check(statuses[i], files[i].second);
    }

    // The group's renames sent together; one that did not go through is left to the policy
    // above, which does it again on its own with its fallbacks.
    std::vector<TRenamed> RenameOverMany(const std::vector<std::pair<std::string, std::string>>& renames) override
    {
        std::vector<std::pair<std::string, std::string>> onServerPairs;
        for (const auto& [from, to] : renames) {
            say("rename " + onServer(from) + " " + onServer(to) + " (sent together with the group's others)");
            onServerPairs.emplace_back(onServer(from), onServer(to));
        }
        std::vector<TStatus> statuses;
        {
            TLease session(*this);
            statuses = session->RenameMany(onServerPairs);
        }
        std::vector<TRenamed> outcomes;
        for (std::size_t i = 0; i < renames.size(); ++i) {
            forget(TargetFolderOf(renames[i].first));
            forget(TargetFolderOf(renames[i].second));
            outcomes.push_back(statuses[i].Code == sftp::kOk ? TRenamed::Done : TRenamed::Denied);
        }
        return outcomes;
    }

    TRenamed RenameOver(const std::string& from, const std::string& to) override
    {
        TLease session(*this);
        say("rename " + onServer(from) + " " + onServer(to));
        const TStatus status = session->Rename(onServer(from), onServer(to));
        forget(TargetFolderOf(from));
        forget(TargetFolderOf(to));
        if (status.Code == sftp::kOk)
            return TRenamed::Done;
        TStatus looked;
        if (!session->Lstat(onServer(from), looked))
            return TRenamed::NotFound;
        // A server without posix-rename does not rename over a file.
        if (!session->RenamesOver() && session->Lstat(onServer(to), looked))
            return TRenamed::Exists;
        if (status.Code == sftp::kPermissionDenied)
            return TRenamed::Denied;
        check(status, to);
        return TRenamed::Denied;
    }

    bool Remove(const std::string& path) override
    {
        TLease session(*this);
        TStatus looked;
        const auto there = session->Lstat(onServer(path), looked);
        if (!there || !there->IsFile())
            return false;
        say("remove " + onServer(path));
        const TStatus status = session->Remove(onServer(path));
        forget(TargetFolderOf(path));
        if (status.Code == sftp::kNoSuchFile)
            return false;
        check(status, path);
        return true;
    }

    bool RemoveFolder(const std::string& folder) override
    {
        TLease session(*this);
        TStatus looked;
        const auto there = session->Lstat(onServer(folder), looked);
        if (!there || !there->IsFolder())
            return false;
        say("rmdir " + onServer(folder));
        const bool removed = session->RemoveFolder(onServer(folder)).Code == sftp::kOk;
        forget(TargetFolderOf(folder));
        forget(folder);
        return removed;
    }

    // Times are set and read to the second.
    bool KeepsTimes() const override { return true; }

private:
    // A session for one request or transfer: an idle one, a new one while there are fewer than
    // options.Connections, else the next one given back. One that broke is not given back.
    class TLease {
    public:
        explicit TLease(TSftpTarget& target) : target_(target), session_(target.borrow()) {}
        ~TLease() { target_.giveBack(std::move(session_)); }
        TSession* operator->() const { return session_.get(); }

    private:
        TSftpTarget& target_;
        std::unique_ptr<TSession> session_;
    };

    std::unique_ptr<TSession> borrow()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!idle_.empty()) {
                auto session = std::move(idle_.back());
                idle_.pop_back();
                return session;
            }
            if (opened_ == 0 || (opened_ < options_.Connections && !noMoreSessions_)) {
                const bool first = opened_ == 0;
                ++opened_;
                lock.unlock();
                try {
                    // Nobody is asked a second time: a session that needs the terminal is not opened.
                    return std::make_unique<TSession>(command(!first, false), DisplayUrl(url_), options_.TimeoutSeconds);
                } catch (...) {
                    lock.lock();
                    --opened_;
                    if (first)
                        throw;
                    noMoreSessions_ = true;
                    continue;
                }
            }
            returned_.wait(lock);
        }
    }

    // One more session for the pool, counted in opened_ already; one that cannot be opened
    // (a server that limits sessions) leaves the pool as it is.
    void openAhead()
    {
        std::unique_ptr<TSession> session;
        try {
            session = std::make_unique<TSession>(command(true, false), DisplayUrl(url_), options_.TimeoutSeconds);
        } catch (const std::exception&) {
        }
        std::lock_guard guard(mutex_);
        if (session) {
            idle_.push_back(std::move(session));
        } else {
            --opened_;
            noMoreSessions_ = true;
        }
        returned_.notify_all();
    }

    void giveBack(std::unique_ptr<TSession> session)
    {
        std::lock_guard guard(mutex_);
        if (session->Broken())
            --opened_;
        else
            idle_.push_back(std::move(session));
        returned_.notify_one();
    }

    // ssh's arguments: the user's configuration, but no forwarding, no terminal and no shared
    // master connection, and "--" before the host so that a host is never read as an option.
    sftp::TSessionCommand command(bool batch, bool verbose) const
    {
        std::vector<std::string> args{"-p", std::to_string(url_.Port)};
        const auto option = [&](const std::string& text) {
            args.push_back("-o");
            args.push_back(text);
        };
        // Errors, such as a host key that does not match, but no chatter; the fingerprint of the
        // host key is told at DEBUG1.
        option(verbose ? "LogLevel=DEBUG1" : "LogLevel=ERROR");
        option("StrictHostKeyChecking=yes");
        if (!options_.Sftp.KnownHosts.empty())
            option("UserKnownHostsFile=" + options_.Sftp.KnownHosts);
        if (!options_.Sftp.Identity.empty()) {
            args.push_back("-i");
            args.push_back(options_.Sftp.Identity);
            option("IdentitiesOnly=yes");
        }
        if (batch && !options_.Login.Password)
            option("BatchMode=yes");
        for (const char* setting : {"ConnectTimeout=10", "ServerAliveInterval=10", "ServerAliveCountMax=3",
                                    "NumberOfPasswordPrompts=1", "ClearAllForwardings=yes", "ForwardAgent=no",
                                    "ForwardX11=no", "PermitLocalCommand=no", "RequestTTY=no", "ControlMaster=no"})
            option(setting);
        if (!options_.Login.User.empty()) {
            args.push_back("-l");
            args.push_back(options_.Login.User);
        }
        // ssh takes an IPv6 address without the URL's brackets.
        std::string host = url_.Host;
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        args.insert(args.end(), {"-s", "--", host, "sftp"});
        // ssh that cannot ask on the terminal runs apart from its Ctrl-C, so that an interrupted
        // publish can still remove its temporary files and its lock over it.
        return {options_.Sftp.Ssh(), args, env_, !batch && !options_.Login.Password};
    }

    // The path on the server: the URL's folder (absolute, or below the login folder when it
    // starts with "~/") and path below it.
    std::string onServer(const std::string& path) const
    {
        std::string folder = url_.Folder;
        if (folder.rfind("~/", 0) == 0)
            folder.erase(0, 2);
        const std::string full = folder + path;
        return full.empty() ? "." : full;
    }

    // The regular file attrs describe; nothing for anything else.
    std::optional<TTargetFile> fileOf(const TAttrs& attrs, const std::string& path) const
    {
        if (!attrs.IsFile())
            return std::nullopt;
        // Sizes travel as 64 bits without sign: past 18 digits no file has them.
        if (attrs.Size && *attrs.Size > 999'999'999'999'999'999ULL)
            throw ETargetError(TTargetFault::Protocol, Where(path),
                               "the server gives it a size that no file can have (" + std::to_string(*attrs.Size) +
                                   " bytes)");
        TTargetFile file;
        file.Size = static_cast<std::int64_t>(attrs.Size.value_or(0));
        if (attrs.ModifyTime)
            file.UnixTime = *attrs.ModifyTime;
        return file;
    }

    void check(const TStatus& status, const std::string& path) const
    {
        if (status.Code != sftp::kOk)
            throw ETargetError(faultOf(status), Where(path), sftp::StatusText(status));
    }

    // The folder's entries by name, read once and kept until something changes there; nothing
    // when there is no such folder.
    using TListing = std::optional<std::map<std::string, TAttrs>>;
    // One entry of a folder's listing, without copying the listing: nothing when the folder or
    // the name is not there.
    std::optional<TAttrs> entry(const std::string& folder, const std::string& name)
    {
        for (;;) {
            if (auto known = cachedEntry(folder, name))
                return std::move(*known);
            listing(folder);  // read, then looked up again (it may have changed meanwhile)
        }
    }

    // What the cached listing of folder says of name: nothing when the folder was not read yet,
    // an empty answer when it was and name is not there (or the folder is not).
    std::optional<std::optional<TAttrs>> cachedEntry(const std::string& folder, const std::string& name)
    {
        std::lock_guard guard(mutex_);
        const auto it = folders_.find(folder);
        if (it == folders_.end())
            return std::nullopt;
        if (!it->second)
            return std::optional<TAttrs>();
        const auto found = it->second->find(name);
        if (found == it->second->end())
            return std::optional<TAttrs>();
        return std::optional<TAttrs>(found->second);
    }

    // Whether the parent's listing, read or being read, may show folder: false when it shows
    // nothing by that name or a regular file, true for a folder or anything else (a link is read
    // through, as before); nothing when it was not read (the parent is not read for it: it may
    // be large).
    std::optional<bool> shownByParent(const std::string& folder)
    {
        const std::string parent = TargetFolderOf(folder);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (const auto it = folders_.find(parent); it != folders_.end()) {
                if (!it->second)
                    return false;
                const auto found = it->second->find(TargetNameOf(folder));
                return found != it->second->end() && !found->second.IsFile();
            }
            if (!reading_.count(parent))
                return std::nullopt;
            read_.wait(lock);
        }
    }

    TListing listing(const std::string& folder)
    {
        {
            // A folder being read by another thread is waited for, not read twice.
            std::unique_lock lock(mutex_);
            for (;;) {
                if (const auto it = folders_.find(folder); it != folders_.end())
                    return it->second;
                if (!reading_.count(folder))
                    break;
                read_.wait(lock);
            }
            reading_.insert(folder);
        }
        struct TDone {
            TSftpTarget& target;
            const std::string& folder;
            ~TDone()
            {
                std::lock_guard guard(target.mutex_);
                target.reading_.erase(folder);
                target.read_.notify_all();
            }
        } done{*this, folder};
        TListing byName;
        // A folder its parent's listing does not show is not there: nothing is asked (in a new
        // target every folder below its own is known missing from one listing).
        if (folder.empty() || shownByParent(folder).value_or(true)) {
            TLease session(*this);
            TStatus status;
            say("opendir, readdir " + onServer(folder));
            const auto entries = session->ListFolder(onServer(folder), kMaxFolderEntries, status);
            if (status.Code == sftp::kOk) {
                byName.emplace();
                for (const sftp::TNameEntry& entry : entries)
                    byName->emplace(entry.Name, entry.Attrs);
            } else if (status.Code != sftp::kNoSuchFile) {
                check(status, folder);
            }
        }
        std::lock_guard guard(mutex_);
        return folders_[folder] = std::move(byName);
    }

    // A request for -v.
    void say(const std::string& request) const
    {
        if (options_.OnProtocolLine)
            options_.OnProtocolLine("sftp: " + request);
    }

    void forget(const std::string& folder)
    {
        std::lock_guard guard(mutex_);
        folders_.erase(folder);
    }

    // The known_hosts file ssh reads for this host, as ssh itself resolves it (ssh -G): the
    // account's home from the system, not $HOME, which CI runners often set elsewhere; and any
    // UserKnownHostsFile of the user's configuration.
    std::string knownHostsFile() const
    {
        std::string file = "~/.ssh/known_hosts";
        try {
            std::vector<std::string> args{"-G", "-p", std::to_string(url_.Port)};
            if (!options_.Login.User.empty())
                args.insert(args.end(), {"-l", options_.Login.User});
            std::string host = url_.Host;
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            args.insert(args.end(), {"--", host});
            TChildProcess child(options_.Sftp.Ssh(), args, env_);
            child.CloseInput();
            while (const auto line = child.ReadLine()) {
                const std::string key = "userknownhostsfile ";
                if (line->rfind(key, 0) == 0) {
                    const std::string paths = line->substr(key.size());
                    file = paths.substr(0, paths.find(' '));
                }
            }
            child.Wait();
        } catch (const std::exception&) {
        }
        return file;
    }

    // Why ssh refused the host: its key's fingerprint, asked of a second connection that stops
    // at the same check.
    std::string hostKeyProblem(const std::string& said) const
    {
        std::string fingerprint;
        try {
            const auto probe = command(true, true);
            TChildProcess child(probe.Program, probe.Args, probe.Env);
            child.CloseInput();
            while (const auto line = child.ReadLine()) {
                const std::size_t at = line->find("Server host key: ");
                if (at != std::string::npos)
                    fingerprint = line->substr(at + 17);
            }
            child.Wait();
        } catch (const std::exception&) {
        }
        const std::string file = options_.Sftp.KnownHosts.empty() ? knownHostsFile() : options_.Sftp.KnownHosts;
        const bool changed = said.find("HAS CHANGED") != std::string::npos;
        return std::string("the server's host key") + (fingerprint.empty() ? "" : " (" + fingerprint + ")") +
               (changed ? " is not the one " + file + " holds for it: it has changed, or someone is in between"
                        : " is not in " + file) +
               "; nothing was sent. Compare the fingerprint with the one the server's administrator gives, then " +
               (changed ? "replace" : "add") + " its key in " + file + " (ssh-keyscan -p " + std::to_string(url_.Port) +
               " HOST prints it).";
    }

    TTargetUrl url_;
    TNetworkOptions options_;
    std::vector<std::pair<std::string, std::string>> env_;

    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<TSession>> idle_;
    std::vector<std::thread> openers_;
    int opened_ = 0;
    bool noMoreSessions_ = false;
    std::map<std::string, TListing> folders_;
    std::set<std::string> reading_;  // folders being listed
    std::condition_variable read_;
};

}  // namespace

std::unique_ptr<IPublishTarget> OpenSftpTarget(const TTargetUrl& url, const TNetworkOptions& options)
{
    return std::make_unique<TSftpTarget>(url, options);
}

bool RunAsPasswordHelper()
{
    const char* helper = std::getenv(kHelperVariable);
    if (!helper || std::string(helper) != "1")
        return false;
    const char* password = std::getenv("TARNWICK_PASSWORD");
    std::printf("%s\n", password ? password : "");
    return true;
}

}  // namespace tarnwick::net
