// sftp_target_openssh.cpp -- the SFTP target: one session of OpenSSH's sftp, fed commands on its
// standard input. After each command a "pwd" marks where that command's output ends; any line
// but the echoed command is the command's output or its error. OpenSSH's sftp renames over a
// file in one step where the server offers posix-rename (OpenSSH's does), and uses the user's
// ssh configuration, agent and keys.
#include "net/open_target.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <map>
#include <mutex>
#include <sstream>

#include "net/transient_files.h"
#include "builder/build_paths.h"
#include "builder/build_state.h"
#include "runtime/filesystem.h"
#include "runtime/process.h"
#include "runtime/stream.h"

namespace tarnwick::net {
namespace {

constexpr const char* kMarker = "Remote working directory: ";
constexpr const char* kHelperVariable = "TARNWICK_PASSWORD_HELPER";

// A path as one argument of an sftp command. Commands that expand wildcards (ls, rm, get and
// put's local file) also need "*", "?" and "[" taken literally.
std::string quoted(const std::string& path, bool literalWildcards)
{
    // sftp reads one command a line: a line break in a path would start another.
    if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw EBuildError("\"" + Printable(path) + "\": a path with a line break cannot go into an sftp command");
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\' || (literalWildcards && (c == '*' || c == '?' || c == '[' || c == ']')))
            out += '\\';
        out += c;
    }
    return out + "\"";
}

struct TListed {
    char Kind = '-';  // '-' a file, 'd' a folder, 'l' a link, ...
    std::int64_t Size = 0;
};

// One line of "ls -lan": mode, links, owner, group, size, month, day, time or year, then the
// name (the path as asked, with the name at its end).
std::optional<std::pair<std::string, TListed>> parseListing(const std::string& line)
{
    std::size_t at = 0;
    std::string fields[8];
    for (std::string& field : fields) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = line.find(' ', at);
        if (end == std::string::npos)
            return std::nullopt;
        field = line.substr(at, end - at);
        at = end;
    }
    if (fields[0].size() < 10 || fields[4].find_first_not_of("0123456789") != std::string::npos || at + 1 >= line.size())
        return std::nullopt;
    const std::string name = TargetNameOf(line.substr(at + 1));
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return std::make_pair(name, TListed{fields[0][0], std::stoll(fields[4])});
}

class TSftpTarget final : public IPublishTarget {
public:
    TSftpTarget(const TTargetUrl& url, const TNetworkOptions& options) : url_(url), options_(options)
    {
        watcher_ = std::thread([this] { watch(); });
        try {
            connect();
        } catch (...) {
            stopWatching();
            throw;
        }
    }

    ~TSftpTarget() override
    {
        senders_.clear();
        session_.reset();
        stopWatching();
    }

    std::string Where(const std::string& path) const override { return DisplayUrl(url_) + path; }

    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override
    {
        std::lock_guard guard(mutex_);
        const auto file = lookLocked(path);
        if (!file)
            return std::nullopt;
        if (file->Size > maxBytes)
            throw EBuildError(Where(path) + ": larger than " + std::to_string(maxBytes) + " bytes");
        // A temporary copy that goes however the program ends.
        const TTransientFile local;
        if (local.Path().empty())
            throw EBuildError(Where(path) + ": no temporary file can be made for it");
        std::vector<std::string> output;
        if (!run("get " + quoted(onServer(path), true) + " " + quoted(local.Path(), false), output))
            throw EBuildError(Where(path) + ": " + lastWords(output));
        if (const std::string errors = errorsIn(output); !errors.empty())
            throw EBuildError(Where(path) + ": " + errors);
        try {
            return ReadWholeFile(local.Path(), maxBytes);
        } catch (const EReadError&) {
            throw EBuildError(Where(path) + ": larger than " + std::to_string(maxBytes) + " bytes");
        }
    }

    std::optional<TTargetFile> Look(const std::string& path) override
    {
        std::lock_guard guard(mutex_);
        return lookLocked(path);
    }

    void MakeFolders(const std::string& folder) override
    {
        std::lock_guard guard(mutex_);
        makeFoldersLocked(folder);
    }

    // Each worker sends over a connection of its own where one can be opened without asking
    // anybody (a key, the agent, a password found); else over the main one, in turn.
    void Send(const std::string& localFile, const std::string& path) override
    {
        const std::string command = "put -p " + quoted(localFile, true) + " " + quoted(onServer(path), false);
        std::unique_ptr<TChildProcess> sender;
        {
            std::lock_guard guard(mutex_);
            makeFoldersLocked(TargetFolderOf(path));
            folders_.erase(TargetFolderOf(path));
            sender = borrowSender();
            if (!sender) {
                checked(command, path);
                return;
            }
        }
        checked(*sender, command, path);  // a sender that fails is not given back
        std::lock_guard guard(mutex_);
        senders_.push_back(std::move(sender));
    }

    void Rename(const std::string& from, const std::string& to) override
    {
        std::lock_guard guard(mutex_);
        std::vector<std::string> output;
        if (!run("rename " + quoted(onServer(from), false) + " " + quoted(onServer(to), false), output))
            throw EBuildError(Where(to) + ": " + lastWords(output));
        if (!errorsIn(output).empty()) {
            // A server without posix-rename does not rename over a file: the old one goes first.
            folders_.erase(TargetFolderOf(to));
            const auto& there = listing(TargetFolderOf(to));
            const auto old = there.find(TargetNameOf(to));
            if (old == there.end() || old->second.Kind != '-')
                throw EBuildError(Where(to) + ": " + errorsIn(output));
            checked("rm " + quoted(onServer(to), true), to);
            checked("rename " + quoted(onServer(from), false) + " " + quoted(onServer(to), false), to);
        }
        folders_.erase(TargetFolderOf(to));
    }

    void Delete(const std::string& path) override
    {
        std::lock_guard guard(mutex_);
        const auto file = lookLocked(path);
        if (!file)
            return;
        checked("rm " + quoted(onServer(path), true), path);
        folders_.erase(TargetFolderOf(path));
    }

    bool RemoveEmptyFolder(const std::string& folder) override
    {
        std::lock_guard guard(mutex_);
        const auto& above = listing(TargetFolderOf(folder));
        const auto it = above.find(TargetNameOf(folder));
        if (it == above.end() || it->second.Kind != 'd')
            return false;
        std::vector<std::string> output;
        const bool removed = run("rmdir " + quoted(onServer(folder), false), output) && errorsIn(output).empty();
        folders_.erase(TargetFolderOf(folder));
        folders_.erase(folder);
        return removed;
    }

    std::vector<std::string> Leftovers(const std::vector<std::string>& folders) override
    {
        std::lock_guard guard(mutex_);
        std::vector<std::string> found;
        for (const std::string& folder : folders)
            for (const auto& [name, entry] : listing(folder))
                if (entry.Kind == '-' && IsTemporaryName(name))
                    found.push_back(folder.empty() ? name : folder + "/" + name);
        return found;
    }

    // sftp's listing tells times to the minute only: the sizes and the target's list decide.
    bool KeepsTimes() const override { return false; }

private:
    void stopWatching()
    {
        {
            std::lock_guard guard(watchMutex_);
            stopWatch_ = true;
        }
        watchWake_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
    }

    void connect()
    {
        if (options_.Login.Password) {
            // ssh asks this program for the password (SSH_ASKPASS), which hands on the one found.
            env_ = {{"SSH_ASKPASS", ThisProgramPath()},
                    {"SSH_ASKPASS_REQUIRE", "force"},
                    {kHelperVariable, "1"},
                    {"TARNWICK_PASSWORD", *options_.Login.Password}};
        }
        try {
            session_ = std::make_unique<TChildProcess>("sftp", sshArguments(false), env_);
        } catch (const std::exception& e) {
            throw EBuildError(DisplayUrl(url_) + ": OpenSSH's sftp program cannot be started (" + e.what() +
                              "); install OpenSSH's client (openssh-client on Debian, an optional feature of Windows "
                              "10 and later) and make sure it is on PATH.");
        }
        std::vector<std::string> output;
        if (!run("", output)) {
            std::string text = lastWords(output);
            if (text.find("Host key verification failed") != std::string::npos ||
                text.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos)
                text = hostKeyProblem(text);
            else if (text.find("Permission denied") != std::string::npos)
                text = "the server refused the login" + (login().empty() ? std::string() : " of " + login()) +
                       " (a wrong key or password?): " + text;
            throw EBuildError(DisplayUrl(url_) + ": " + text);
        }
    }

    // While a command runs on a session, the watch ends the session once the command has taken
    // longer than --timeout.
    class TWatched {
    public:
        TWatched(TSftpTarget& target, TChildProcess& session) : target_(target), session_(session)
        {
            std::lock_guard guard(target_.watchMutex_);
            target_.watched_[&session_] = {std::chrono::steady_clock::now() +
                                               std::chrono::seconds(target_.options_.TimeoutSeconds),
                                           false};
            target_.watchWake_.notify_all();
        }
        ~TWatched()
        {
            std::lock_guard guard(target_.watchMutex_);
            target_.watched_.erase(&session_);
        }
        bool Expired() const
        {
            std::lock_guard guard(target_.watchMutex_);
            const auto it = target_.watched_.find(&session_);
            return it != target_.watched_.end() && it->second.second;
        }

    private:
        TSftpTarget& target_;
        TChildProcess& session_;
    };

    void watch()
    {
        std::unique_lock lock(watchMutex_);
        while (!stopWatch_) {
            const auto now = std::chrono::steady_clock::now();
            auto next = now + std::chrono::seconds(1);
            for (auto& [session, entry] : watched_) {
                if (!entry.second && entry.first <= now) {
                    entry.second = true;
                    session->Kill();
                }
                next = std::min(next, entry.first);
            }
            watchWake_.wait_until(lock, std::max(next, now + std::chrono::milliseconds(50)));
        }
    }

    // An idle sending connection, or a new one while there are fewer than the workers; nothing
    // when none can be had (the main connection sends then). Called with mutex_ held.
    std::unique_ptr<TChildProcess> borrowSender()
    {
        if (!senders_.empty()) {
            auto sender = std::move(senders_.back());
            senders_.pop_back();
            return sender;
        }
        if (sendersOpened_ >= options_.Connections || noMoreSenders_)
            return nullptr;
        std::vector<std::string> args = sshArguments(false);
        if (!options_.Login.Password) {
            // Nobody is asked a second time: a connection that needs the terminal is not opened.
            args.insert(args.begin(), {"-o", "BatchMode=yes"});
        }
        try {
            auto sender = std::make_unique<TChildProcess>("sftp", args, env_);
            std::vector<std::string> output;
            if (run(*sender, "", output)) {
                ++sendersOpened_;
                return sender;
            }
        } catch (const std::exception&) {
        }
        noMoreSenders_ = true;
        return nullptr;
    }

    // The target's own folder and those above it first (an absolute path), then folder's parts.
    void makeFoldersLocked(const std::string& folder)
    {
        if (!rootMade_) {
            std::string made = url_.Folder.front() == '/' ? "/" : "";
            std::istringstream parts(url_.Folder);
            for (std::string part; std::getline(parts, part, '/');) {
                if (part.empty())
                    continue;
                made += part + "/";
                std::vector<std::string> output;
                // An existing folder makes mkdir fail: what counts is that there is one afterwards.
                if (!run("mkdir " + quoted(made, false), output))
                    throw EBuildError(DisplayUrl(url_) + ": " + lastWords(output));
            }
            std::vector<std::string> output;
            if (!run("ls -lan " + quoted(onServer(""), true), output) || output.empty() ||
                output.front().rfind("Can't ls", 0) == 0)
                throw EBuildError(DisplayUrl(url_) + ": " + lastWords(output));
            rootMade_ = true;
        }
        if (folder.empty())
            return;
        std::string made;
        std::istringstream parts(folder);
        for (std::string part; std::getline(parts, part, '/');) {
            const std::string parent = made;
            made = made.empty() ? part : made + "/" + part;
            const auto& above = listing(parent);
            const auto it = above.find(part);
            if (it != above.end() && it->second.Kind == 'd')
                continue;
            if (it != above.end())
                throw EBuildError("\"" + Where(made) + "\" is not a folder; publishing writes only into real folders.");
            checked("mkdir " + quoted(onServer(made), false), made);
            folders_.erase(parent);
        }
    }

    std::string login() const { return options_.Login.User; }

    std::vector<std::string> sshArguments(bool verbose) const
    {
        std::vector<std::string> args{"-P", std::to_string(url_.Port)};
        const auto option = [&](const std::string& text) {
            args.push_back("-o");
            args.push_back(text);
        };
        // Errors, such as a host key that does not match, but no chatter; the fingerprint of the
        // host key is told at DEBUG1.
        option(verbose ? "LogLevel=DEBUG1" : "LogLevel=ERROR");
        option("StrictHostKeyChecking=yes");
        if (!options_.KnownHosts.empty())
            option("UserKnownHostsFile=" + options_.KnownHosts);
        if (!options_.Identity.empty()) {
            args.push_back("-i");
            args.push_back(options_.Identity);
            option("IdentitiesOnly=yes");
        }
        option("ConnectTimeout=10");
        option("ServerAliveInterval=10");
        option("ServerAliveCountMax=3");
        option("NumberOfPasswordPrompts=1");
        // sftp takes an IPv6 address in its brackets, as the URL has it.
        args.push_back(login().empty() ? url_.Host : login() + "@" + url_.Host);
        return args;
    }

    std::string onServer(const std::string& path) const
    {
        const std::string full = url_.Folder + path;
        // A relative path must not read as an option.
        return full.empty() ? "." : (full.front() == '-' ? "./" + full : full);
    }

    // Runs command (none: only the marker) and gathers its output; false when the session has
    // ended (output then holds its last words).
    bool run(const std::string& command, std::vector<std::string>& output) { return run(*session_, command, output); }

    bool run(TChildProcess& session, const std::string& command, std::vector<std::string>& output)
    {
        output.clear();
        // A command that has not finished within --timeout ends its session.
        TWatched watched(*this, session);
        if (!session.Write(command.empty() ? "pwd\n" : command + "\npwd\n"))
            return readToEnd(session, output);
        for (;;) {
            const auto line = session.ReadLine();
            if (!line) {
                session.Wait();
                if (watched.Expired())
                    output.push_back("no answer within " + std::to_string(options_.TimeoutSeconds) +
                                     " seconds (--timeout)");
                return false;
            }
            if (line->rfind(kMarker, 0) == 0)
                return true;
            if (line->rfind("sftp> ", 0) == 0)
                continue;
            output.push_back(*line);
        }
    }

    static bool readToEnd(TChildProcess& session, std::vector<std::string>& output)
    {
        while (const auto line = session.ReadLine())
            output.push_back(*line);
        session.Wait();
        return false;
    }

    static std::string errorsIn(const std::vector<std::string>& output)
    {
        std::string text;
        for (const std::string& line : output) {
            if (line.rfind("Uploading ", 0) == 0 || line.rfind("Fetching ", 0) == 0 || line.rfind("Removing ", 0) == 0 ||
                line.empty())
                continue;
            text += (text.empty() ? "" : "; ") + line;
        }
        return text;
    }

    // Why the session ended, without sftp's own "Connection closed" when ssh said more.
    static std::string lastWords(const std::vector<std::string>& output)
    {
        std::vector<std::string> said;
        for (const std::string& line : output)
            if (line.find("Connection closed") == std::string::npos)
                said.push_back(line);
        const std::string text = errorsIn(said.empty() ? output : said);
        return text.empty() ? "the sftp session ended" : text;
    }

    void checked(const std::string& command, const std::string& path) { checked(*session_, command, path); }

    void checked(TChildProcess& session, const std::string& command, const std::string& path)
    {
        std::vector<std::string> output;
        if (!run(session, command, output))
            throw EBuildError(Where(path) + ": " + lastWords(output));
        if (const std::string errors = errorsIn(output); !errors.empty())
            throw EBuildError(Where(path) + ": " + errors);
    }

    // The folder's entries, listed once and kept until something changes there.
    const std::map<std::string, TListed>& listing(const std::string& folder)
    {
        if (const auto it = folders_.find(folder); it != folders_.end())
            return it->second;
        std::vector<std::string> output;
        if (!run("ls -lan " + quoted(onServer(folder.empty() ? std::string() : folder + "/"), true), output))
            throw EBuildError(Where(folder) + ": " + lastWords(output));
        std::map<std::string, TListed> entries;
        for (const std::string& line : output)
            if (const auto entry = parseListing(line))
                entries.insert(*entry);
        return folders_[folder] = std::move(entries);
    }

    std::optional<TTargetFile> lookLocked(const std::string& path)
    {
        const auto& entries = listing(TargetFolderOf(path));
        const auto it = entries.find(TargetNameOf(path));
        if (it == entries.end() || it->second.Kind != '-')
            return std::nullopt;
        return TTargetFile{it->second.Size, std::nullopt};
    }

    // Why ssh refused the host: its key's fingerprint, asked of a second connection that stops
    // at the same check.
    std::string hostKeyProblem(const std::string& said) const
    {
        std::string fingerprint;
        try {
            TChildProcess probe("sftp", sshArguments(true));
            probe.CloseInput();
            while (const auto line = probe.ReadLine()) {
                const std::size_t at = line->find("Server host key: ");
                if (at != std::string::npos)
                    fingerprint = line->substr(at + 17);
            }
            probe.Wait();
        } catch (const std::exception&) {
        }
        const std::string file = options_.KnownHosts.empty() ? "~/.ssh/known_hosts" : options_.KnownHosts;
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
    mutable std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::map<TChildProcess*, std::pair<std::chrono::steady_clock::time_point, bool>> watched_;  // deadline, expired
    bool stopWatch_ = false;
    std::thread watcher_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::unique_ptr<TChildProcess> session_;  // the main connection: looks, folders, renames
    std::vector<std::unique_ptr<TChildProcess>> senders_;  // idle sending connections
    int sendersOpened_ = 0;
    bool noMoreSenders_ = false;
    std::mutex mutex_;
    std::map<std::string, std::map<std::string, TListed>> folders_;
    bool rootMade_ = false;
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
