// sftp_target.cpp -- the SFTP target: sessions of SFTP version 3 over OpenSSH's ssh (its
// "-s ... sftp" subsystem), so that the user's ssh configuration, agent, keys and known hosts
// make the connection, and every name goes to the server as the bytes it is. Up to
// options.Connections sessions; each folder is read once and kept until something changes there.
#include "net/sftp/sftp_target.h"

#include <cstdlib>
#include <atomic>
#include <map>

#include "net/listing_cache.h"
#include "net/sftp/session_pool.h"
#include "net/sftp/ssh_command.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"

namespace tarnwick::net {
namespace {

using sftp::TAttrs;
using sftp::TSession;
using sftp::TStatus;
using TLease = sftp::TSessionPool::TLease;

// Up to this size a file written and read back travels in one go (its replies then fit in what
// the connection holds while the requests are still being sent).
constexpr std::int64_t kReadBackInOneGo = 1 << 20;

// The local file's modification time as SFTP version 3 carries it (32 bits of seconds), when it has one.
std::optional<std::uint32_t> sentTime(const std::string& localFile)
{
    if (const auto local = ModificationUnixTime(localFile); local && *local >= 0 && *local <= 0xFFFFFFFFLL)
        return static_cast<std::uint32_t>(*local);
    return std::nullopt;
}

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

// The folder of this run that holds the socket through which a target's sessions share its
// first session's connection (ssh's ControlMaster), removed with what is left in it. Empty
// where ssh cannot share one (Windows' OpenSSH) or no such folder can be made: each session
// then logs in on its own, and Why() says so.
class TControlFolder {
public:
    TControlFolder()
    {
#ifndef _WIN32
        // A socket's path holds at most 107 bytes, and ssh first listens on the path with 17
        // characters more before it renames the socket into place: a long TMPDIR gives way to
        // the system's own temporary folder, then to the user's runtime folder.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        for (const std::string& below : {GetTempFolder(), std::string("/tmp"), std::string(runtime ? runtime : "")}) {
            if (below.empty())
                continue;
            const std::string folder = CreateUniqueTempFolder(below);
            if (!folder.empty() && (folder + "/ssh").size() + kSshTemporarySuffix <= kSocketPathMax) {
                folder_ = folder;
                return;
            }
            if (!folder.empty())
                RemoveDir(folder);
        }
        why_ = "each session logs in on its own: no temporary folder has a path short enough for ssh's shared "
               "connection (a socket's path holds at most " + std::to_string(kSocketPathMax) + " bytes)";
#else
        why_ = "each session logs in on its own: Windows' ssh shares no connection";
#endif
    }
    ~TControlFolder()
    {
        if (!folder_.empty()) {
            DeleteFile(SocketPath());
            RemoveDir(folder_);
        }
    }
    TControlFolder(const TControlFolder&) = delete;
    TControlFolder& operator=(const TControlFolder&) = delete;

    bool Usable() const { return !folder_.empty(); }
    std::string SocketPath() const { return folder_ + "/ssh"; }
    const std::string& Why() const { return why_; }

private:
    static constexpr std::size_t kSocketPathMax = 107;
    static constexpr std::size_t kSshTemporarySuffix = 17;
    std::string folder_;
    std::string why_;
};

class TSftpTarget final : public IPublishTarget {
public:
    TSftpTarget(const TTargetUrl& url, const TNetworkOptions& options)
        : url_(url), options_(options), ssh_(url, options),
          pool_(openFirst(), options.Connections, options.TimeoutSeconds, DisplayUrl(url))
    {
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

    // Looked at by path, not through its folder's listing: a file just written (a list read back)
    // would have the folder read again.
    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override
    {
        TLease session(pool_);
        say("lstat, open, read " + onServer(path) + " (sent together)");
        sftp::TSession::TLooked looked;
        TStatus status;
        std::optional<std::string> data = session->LookAndRead(onServer(path), maxBytes, looked, status);
        if (!looked.Attrs) {
            if (looked.Status.Code == sftp::kNoSuchFile)
                return std::nullopt;
            check(looked.Status, path);
        }
        const auto file = fileOf(*looked.Attrs, path);
        if (!file)
            return std::nullopt;
        if (file->Size > maxBytes)
            throw ETargetError(TTargetFault::TooLarge, Where(path), "larger than " + std::to_string(maxBytes) + " bytes");
        if (status.Code == sftp::kNoSuchFile)
            return std::nullopt;
        check(status, path);
        return data;
    }

    // The target's own folder and those above it: an existing folder makes mkdir fail, what
    // counts is that there is one afterwards.
    void MakeRoot() override
    {
        TLease session(pool_);
        const std::string root = onServer("");
        // Most publishes go to a folder that is there: one look, no mkdir per level.
        {
            say("lstat " + root);
            TStatus status;
            const auto attrs = session->Lstat(root, status);
            if (attrs && attrs->IsFolder())
                return;
        }
        std::vector<std::string> parts;  // the root and the folders above it, outermost first
        for (std::size_t at = root.front() == '/' ? 1 : 0; at < root.size();) {
            std::size_t end = root.find('/', at);
            if (end == std::string::npos)
                end = root.size();
            const std::string made = root.substr(0, end);
            at = end + 1;
            if (made != "." && made.back() != '/') {
                say("mkdir " + made);
                session->MakeFolder(made);
                parts.push_back(made);
            }
        }
        cache_.Changed("");
        // Looked at without a trailing "/", which makes a file there read as missing; a root that
        // cannot be made is explained by the first part of its path that is not a folder.
        const std::vector<sftp::TSession::TLooked> looked = session->LstatMany(parts.empty() ? std::vector<std::string>{root} : parts);
        for (std::size_t i = 0; i < looked.size(); ++i) {
            const std::string shown = parts.empty() ? root : parts[i];
            if (!looked[i].Attrs)
                throw ETargetError(faultOf(looked[i].Status), DisplayUrl(url_),
                                   "the target folder cannot be made: " + sftp::StatusText(looked[i].Status) +
                                       (shown == root || i + 1 == looked.size() ? "" : " (at " + shown + ")"));
            if (!looked[i].Attrs->IsFolder())
                throw ETargetError(TTargetFault::Denied, DisplayUrl(url_),
                                   i + 1 == looked.size() ? std::string("not a folder (a file stands there)")
                                                          : "the target folder cannot be made: " + shown +
                                                                " is not a folder (a file stands there)");
        }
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
            say("mkdir " + onServer(folders[i]) + (folders.size() > 1 ? " (sent together with the others)" : ""));
            asked.push_back(i);
            paths.push_back(onServer(folders[i]));
        }
        if (asked.empty())
            return made;
        std::vector<std::size_t> again;  // refused and not there: its parent came later, or cannot be made
        {
            TLease session(pool_);
            const std::vector<TStatus> statuses = session->MakeFolders(paths);
            std::vector<std::size_t> refused;
            std::vector<std::string> refusedPaths;
            for (std::size_t k = 0; k < asked.size(); ++k) {
                // The parent's listing and the folder's own (read as missing before) are out of date.
                cache_.Changed(folders[asked[k]]);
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
                else if (asked.size() > 1)
                    again.push_back(asked[k]);
                else
                    check(statuses[k], folders[asked[k]]);
            }
        }
        // A server that did the requests in another order than sent: these one at a time, in order,
        // but not below a folder that could not be made.
        std::set<std::string> failed;
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (!made[i] && std::find(again.begin(), again.end(), i) == again.end())
                failed.insert(folders[i]);
        for (std::size_t i : again) {
            made[i] = !failed.count(TargetFolderOf(folders[i])) && MakeFolderMany({folders[i]})[0];
            if (!made[i])
                failed.insert(folders[i]);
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
            TLease session(pool_);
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
        TLease session(pool_);
        // Refused because it stood there, it may be gone by the time it is looked for (another
        // publish released its lock meanwhile): then it is made again.
        for (int attempt = 1;; ++attempt) {
            say("mkdir " + onServer(folder));
            const TStatus status = session->MakeFolder(onServer(folder));
            cache_.Changed(folder);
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

    void Put(const std::string& localFile, const std::string& path) override { PutMany({{localFile, path}}); }

    // Every file of the group in flight together on one session.
    void PutMany(const std::vector<std::pair<std::string, std::string>>& files) override
    {
        std::vector<sftp::TSession::TWriteJob> jobs;
        for (const auto& [localFile, path] : files) {
            say("write " + onServer(path) + " (open, write, setstat, close" +
                (files.size() > 1 ? "; in flight with " + std::to_string(files.size() - 1) + " more)" : ")"));
            jobs.push_back({localFile, onServer(path), sentTime(localFile)});
        }
        TLease session(pool_);
        const std::vector<TStatus> statuses = session->WriteFiles(jobs, [this](std::int64_t bytes) { CountSent(bytes); });
        for (const auto& [localFile, path] : files)
            cache_.Changed(path);
        for (std::size_t i = 0; i < files.size(); ++i)
            check(statuses[i], files[i].second);
    }

    // A small file is written and read back through one handle: two round trips, not four.
    std::optional<std::string> PutAndReadBack(const std::string& localFile, const std::string& path,
                                              std::int64_t maxBytes) override
    {
        const auto size = FindPath(localFile);
        if (!size || size->Size > std::min<std::int64_t>(maxBytes, kReadBackInOneGo))
            return IPublishTarget::PutAndReadBack(localFile, path, maxBytes);
        say("write and read back " + onServer(path) + " (open; write, setstat, read, close)");
        TStatus status;
        std::optional<std::string> data;
        {
            TLease session(pool_);
            data = session->WriteAndReadBack({localFile, onServer(path), sentTime(localFile)}, maxBytes, status,
                                             [this](std::int64_t bytes) { CountSent(bytes); });
        }
        cache_.Changed(path);
        // A server that will not open a file for reading and writing at once may still take the
        // two apart.
        if (!data && status.Code == sftp::kPermissionDenied)
            return IPublishTarget::PutAndReadBack(localFile, path, maxBytes);
        check(status, path);
        return data;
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
            TLease session(pool_);
            statuses = session->RenameMany(onServerPairs);
        }
        std::vector<TRenamed> outcomes;
        for (std::size_t i = 0; i < renames.size(); ++i) {
            cache_.Changed(renames[i].first);
            cache_.Changed(renames[i].second);
            outcomes.push_back(statuses[i].Code == sftp::kOk ? TRenamed::Done : TRenamed::Denied);
        }
        return outcomes;
    }

    TRenamed RenameOver(const std::string& from, const std::string& to) override
    {
        TLease session(pool_);
        say("rename " + onServer(from) + " " + onServer(to));
        const TStatus status = session->Rename(onServer(from), onServer(to));
        cache_.Changed(from);
        cache_.Changed(to);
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
        TLease session(pool_);
        TStatus looked;
        const auto there = session->Lstat(onServer(path), looked);
        if (!there || !there->IsFile())
            return false;
        say("remove " + onServer(path));
        const TStatus status = session->Remove(onServer(path));
        cache_.Changed(path);
        if (status.Code == sftp::kNoSuchFile)
            return false;
        check(status, path);
        return true;
    }

    // One request: what stands there is this publish's own file.
    bool RemoveOwn(const std::string& path) override
    {
        TLease session(pool_);
        say("remove " + onServer(path));
        const TStatus status = session->Remove(onServer(path));
        cache_.Changed(path);
        if (status.Code == sftp::kNoSuchFile)
            return false;
        check(status, path);
        return true;
    }

    // Each looked at, then the regular files among them removed, every request of a turn together.
    std::vector<bool> RemoveMany(const std::vector<std::string>& paths) override
    {
        std::vector<bool> removed(paths.size(), false);
        std::vector<std::string> onServerPaths;
        for (const std::string& path : paths)
            onServerPaths.push_back(onServer(path));
        TLease session(pool_);
        const auto looked = session->LstatMany(onServerPaths);
        std::vector<std::size_t> files;
        std::vector<std::string> filePaths;
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (looked[i].Attrs && looked[i].Attrs->IsFile()) {
                say("remove " + onServerPaths[i] + " (sent together with the others)");
                files.push_back(i);
                filePaths.push_back(onServerPaths[i]);
            }
        const std::vector<TStatus> statuses = session->RemoveMany(filePaths);
        for (std::size_t k = 0; k < files.size(); ++k) {
            cache_.Changed(paths[files[k]]);
            if (statuses[k].Code != sftp::kNoSuchFile)
                check(statuses[k], paths[files[k]]);
            removed[files[k]] = statuses[k].Code == sftp::kOk;
        }
        return removed;
    }

    // rmdir removes only an empty folder and never goes through a link: nothing is looked at first.
    bool RemoveFolder(const std::string& folder) override
    {
        TLease session(pool_);
        say("rmdir " + onServer(folder));
        const bool removed = session->RemoveFolder(onServer(folder)).Code == sftp::kOk;
        cache_.Changed(folder);
        return removed;
    }

    // Times are set and read to the second.
    bool KeepsTimes() const override { return true; }

private:
    // The first session's opener, with the words for a login or host key that ssh refused; the
    // pool opens the others alike, without asking anyone.
    std::function<std::unique_ptr<TSession>(bool first)> openFirst()
    {
        if (!LoginIsClean(options_.Login))
            throw ETargetError(TTargetFault::LoginRefused, DisplayUrl(url_),
                               "the user name or the password holds a control character");
        return [this](bool first) {
            // The others over the first's connection: no login of their own, a round trip or two
            // instead of many. A server that refuses further sessions on one connection is
            // logged in to anew.
            if (!first) {
                if (!control_.Usable() && options_.OnProtocolLine && !toldWhyAlone_.exchange(true))
                    options_.OnProtocolLine("* " + control_.Why());
                if (control_.Usable()) {
                    try {
                        return open(true, passwordLogsIn_, TSshCommand::TShare::Client);
                    } catch (const ETargetError&) {
                    }
                }
                return open(true, passwordLogsIn_, TSshCommand::TShare::None);
            }
            // A server that is restarting or full is tried again after 1, 2 and 4 s, until a
            // session has been opened once: one that refuses after that has gone away.
            for (int attempt = 0;; ++attempt) {
                try {
                    auto session = openFirstSession();
                    opened_ = true;
                    return session;
                } catch (const ETargetError& e) {
                    const auto said = [&](const char* text) { return e.Said().find(text) != std::string::npos; };
                    // Once a session has been opened, a server that refuses the connection or
                    // does not answer has gone away; one that closes it at once is full.
                    const bool passing = (!opened_ && (e.Fault() == TTargetFault::Timeout || said("Connection refused") ||
                                                       said("Connection timed out"))) ||
                                         said("Connection closed by") || said("Connection reset by");
                    if (!passing || attempt == 3)
                        throw;
                    if (options_.OnProtocolLine)
                        options_.OnProtocolLine("* no session (" + e.Said() + "); trying again in " +
                                                std::to_string(1 << attempt) + " s");
                    PauseUnlessInterrupted(1000 << attempt);
                }
            }
        };
    }

    std::unique_ptr<TSession> openFirstSession()
    {
        {
            try {
                // Keys first, without the terminal and without the password: an ssh that may
                // ask on the terminal shares its Ctrl-C, which would end the session under a
                // publish that is unwinding, and a password handed over where a key logs in is
                // one more place it could leak from. The password next, when there is one;
                // only when nobody gave one is it asked on the terminal.
                try {
                    return open(true, false);
                } catch (const ETargetError& e) {
                    if (e.Fault() != TTargetFault::LoginRefused || (!options_.Login.Password && !options_.CanAsk))
                        throw;
                }
                if (options_.Login.Password) {
                    auto session = open(true, true);
                    passwordLogsIn_ = true;
                    return session;
                }
                return open(false, false);
            } catch (const ETargetError& e) {
                if (e.Fault() == TTargetFault::HostKey)
                    throw ETargetError(e.Fault(), DisplayUrl(url_), ssh_.HostKeyProblem(e.Said()));
                if (e.Fault() == TTargetFault::LoginRefused)
                    throw ETargetError(e.Fault(), DisplayUrl(url_), ssh_.LoginRefused(e.Said()));
                throw;
            }
        }
    }

    // A session: batch, or allowed to ask on the terminal; with the password in a file that
    // lives while the login lasts, or keys alone. Unless told otherwise, the one that logs in
    // lets the others share its connection.
    std::unique_ptr<TSession> open(bool batch, bool withPassword,
                                   std::optional<TSshCommand::TShare> share = std::nullopt)
    {
        std::optional<TPasswordFile> passwordFile;
        if (withPassword && options_.Login.Password)
            passwordFile.emplace(*options_.Login.Password);
        const TSshCommand::TShare shared =
            !control_.Usable() ? TSshCommand::TShare::None : share.value_or(TSshCommand::TShare::Master);
        return std::make_unique<TSession>(
            ssh_.Session(batch, false, passwordFile ? &*passwordFile : nullptr, shared, control_.SocketPath()),
            DisplayUrl(url_), options_.TimeoutSeconds);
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

    // Every folder not read yet that its parent does not show missing, listed together on one
    // session: over a distant link, a round trip or two for all of them.
    void ListAhead(const std::vector<std::string>& folders) override
    {
        std::vector<std::string> asked;
        std::vector<std::string> paths;
        for (const std::string& folder : folders) {
            if (cache_.Known(folder) || !mayBeThere(folder))
                continue;
            asked.push_back(folder);
            paths.push_back(onServer(folder));
        }
        if (asked.empty())
            return;
        say("opendir, readdir of " + std::to_string(asked.size()) + " folders (sent together)");
        std::vector<sftp::TSession::TFolderListing> listings;
        {
            TLease session(pool_);
            listings = session->ListFolders(paths, kMaxFolderEntries);
        }
        for (std::size_t i = 0; i < asked.size(); ++i) {
            TListing byName;
            if (listings[i].Status.Code == sftp::kOk) {
                byName.emplace();
                for (const sftp::TNameEntry& entry : listings[i].Entries)
                    byName->emplace(entry.Name, entry.Attrs);
            } else if (listings[i].Status.Code != sftp::kNoSuchFile) {
                check(listings[i].Status, asked[i]);
            }
            cache_.Keep(asked[i], std::move(byName));
        }
    }

    // What the kept listing of folder says of name: nothing when the folder was not read yet,
    // an empty answer when it was and name is not there (or the folder is not).
    std::optional<std::optional<TAttrs>> cachedEntry(const std::string& folder, const std::string& name)
    {
        return cache_.Look(folder, false, [&](const TListing& entries) -> std::optional<TAttrs> {
            if (!entries)
                return std::nullopt;
            const auto found = entries->find(name);
            return found == entries->end() ? std::nullopt : std::optional<TAttrs>(found->second);
        });
    }

    // Whether the parent's listing, read or being read, may show folder: false when it shows
    // nothing by that name or a regular file, true for a folder or anything else (a link is read
    // through, as before); nothing when it was not read (the parent is not read for it: it may
    // be large).
    std::optional<bool> shownByParent(const std::string& folder)
    {
        return cache_.Look(TargetFolderOf(folder), true, [&](const TListing& entries) {
            if (!entries)
                return false;
            const auto found = entries->find(TargetNameOf(folder));
            return found != entries->end() && !found->second.IsFile();
        });
    }

    // Whether folder may be there: false when the listing of a folder above it, the nearest one
    // read, shows the way missing (in a new target every folder below its own is known missing
    // from one listing).
    bool mayBeThere(const std::string& folder)
    {
        for (std::string at = folder; !at.empty(); at = TargetFolderOf(at))
            if (const auto shown = shownByParent(at))
                return *shown;
        return true;
    }

    TListing listing(const std::string& folder)
    {
        return cache_.Get(folder, [&] {
            TListing byName;
            // A folder that cannot be there is not asked for.
            if (mayBeThere(folder)) {
                TLease session(pool_);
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
            return byName;
        });
    }

    // A request for -v.
    void say(const std::string& request) const
    {
        if (options_.OnProtocolLine)
            options_.OnProtocolLine("sftp: " + request);
    }

    TTargetUrl url_;
    TNetworkOptions options_;
    TSshCommand ssh_;
    std::atomic<bool> passwordLogsIn_{false};  // keys did not log in, the password did: the other sessions use it
    std::atomic<bool> opened_{false};          // a session was opened once
    TControlFolder control_;  // outlives the sessions, which end before it goes
    std::atomic<bool> toldWhyAlone_{false};  // -v has said why the sessions log in one by one
    sftp::TSessionPool pool_;
    TListingCache<TListing> cache_;
};

}  // namespace

std::unique_ptr<IPublishTarget> OpenSftpTarget(const TTargetUrl& url, const TNetworkOptions& options)
{
    return std::make_unique<TSftpTarget>(url, options);
}

}  // namespace tarnwick::net
