// sftp_session.h -- one SFTP session: a program that speaks SFTP on its standard input and
// output (OpenSSH's ssh running the server's sftp subsystem), and the requests of version 3 the
// publishing target needs. File data goes in large chunks with many writes outstanding.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/sftp/sftp_packet.h"

namespace tarnwick {
class TChildProcess;
}

namespace tarnwick::net::sftp {

struct TSessionCommand {
    std::string Program;  // "ssh", looked up on PATH
    std::vector<std::string> Args;
    std::vector<std::pair<std::string, std::string>> Env;  // set on top of ours
    bool AsksOnTerminal = true;  // ssh may ask for a password or passphrase on the terminal
};

class TSession {
public:
    // Starts the command and greets the server. Raises ETargetError naming where: the fault
    // read from what the program said on its standard error (a host key, a refused login, no
    // connection) when the session ends before the server answers.
    TSession(const TSessionCommand& command, std::string where, int timeoutSeconds);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // The outcomes of the requests below are the server's statuses. A session that breaks (the
    // program ends, no answer within the timeout, a reply that breaks the protocol) raises
    // ETargetError and is not to be used again (Broken()). Requests that may be sent together
    // are sent together, each in one form: a single one is a group of one.
    //
    // Several paths looked at (lstat); the outcomes in order.
    struct TLooked {
        std::optional<TAttrs> Attrs;
        TStatus Status;  // why there are none
    };
    std::vector<TLooked> LstatMany(const std::vector<std::string>& paths);
    // Several folders made; the statuses in order.
    std::vector<TStatus> MakeFolders(const std::vector<std::string>& paths);
    std::vector<TStatus> RemoveMany(const std::vector<std::string>& paths);
    // Several renames, each replacing to by from in one step where the server offers
    // posix-rename@openssh.com (else a plain rename, which fails when to exists); the statuses
    // in order.
    std::vector<TStatus> RenameMany(const std::vector<std::pair<std::string, std::string>>& renames);
    // Several files, each written to its path as a new file (created or emptied), then given its
    // modification time where one is given, all in flight together: the opens run ahead (a few
    // dozen files at a time), and each file's writes, its time and its close follow as soon as
    // its handle is known, answered as they come. Many small files then cost about two round
    // trips in all, not three each. The statuses in order. Raises EInOutError for a local file.
    struct TWriteJob {
        std::string LocalFile;
        std::string Path;
        std::optional<std::uint32_t> ModifyTime;
    };
    // onSent, when given, is told of each chunk of file data as it is sent.
    std::vector<TStatus> WriteFiles(const std::vector<TWriteJob>& jobs,
                                    const std::function<void(std::int64_t)>& onSent = {});

    std::optional<TAttrs> Lstat(const std::string& path, TStatus& status)
    {
        TLooked looked = LstatMany({path})[0];
        status = looked.Status;
        return std::move(looked.Attrs);
    }
    TStatus MakeFolder(const std::string& path) { return MakeFolders({path})[0]; }
    TStatus Rename(const std::string& from, const std::string& to) { return RenameMany({{from, to}})[0]; }

    TStatus RemoveFolder(const std::string& path);
    TStatus Remove(const std::string& path);
    // The folder's entries ("." and ".." left out); more than maxEntries is TooLarge.
    std::vector<TNameEntry> ListFolder(const std::string& path, std::size_t maxEntries, TStatus& status);
    // Several folders listed as ListFolder lists each, together: every opendir at once, then
    // every folder's reads, a round trip for each turn rather than for each folder.
    struct TFolderListing {
        std::vector<TNameEntry> Entries;
        TStatus Status;
    };
    std::vector<TFolderListing> ListFolders(const std::vector<std::string>& paths, std::size_t maxEntries);
    // The file's bytes; more than maxBytes is TooLarge.
    std::string ReadFile(const std::string& path, std::int64_t maxBytes, TStatus& status);
    // The file at path looked at (lstat) and, when it is a regular file of at most maxBytes,
    // read whole, in two round trips: the look and the open sent together, then every read its
    // size calls for and the close. looked says what stands there; nothing is read when it is
    // not such a file (or is not there). A file that changes while read is read again the slow way.
    std::optional<std::string> LookAndRead(const std::string& path, std::int64_t maxBytes, TLooked& looked,
                                           TStatus& status);
    // job's file (at most maxBytes) written as WriteFiles writes it, and read back through the
    // same handle before its close: the bytes the server holds, in two round trips rather than
    // four. Nothing, with status saying why, when the open or a write, the time or the close was
    // refused. Raises EInOutError for the local file.
    std::optional<std::string> WriteAndReadBack(const TWriteJob& job, std::int64_t maxBytes, TStatus& status,
                                                const std::function<void(std::int64_t)>& onSent = {});

    bool Broken() const { return broken_; }
    // Tells the program to end (its input closes) without waiting for it; the destructor waits.
    void BeginEnd();
    bool RenamesOver() const { return posixRename_; }

private:
    void sendPacket(const std::string& packet);
    // The next answer, dropping those of requests not awaited.
    std::string receive();
    std::string receiveAny();
    std::string call(const TRequest& request, std::uint32_t id);
    // count requests, made by request(id, i), in flight together; the replies in their order.
    std::vector<std::string> callTogether(std::size_t count,
                                          const std::function<TRequest(std::uint32_t id, std::size_t i)>& request);
    TStatus statusOf(const std::string& reply);
    std::vector<TStatus> statusesOf(const std::vector<std::string>& replies);
    std::optional<std::string> open(const std::string& path, std::uint32_t flags, TStatus& status);
    void close(const std::string& handle);
    // Closes a handle that was only read, without waiting for the answer (which receive drops
    // when it comes): a round trip saved where nothing depends on it.
    void closeUnawaited(const std::string& handle);
    [[noreturn]] void fail(const std::string& why);
    [[noreturn]] void failEnded();
    std::string errorsSaid();
    void finish();
    void watch();

    std::string where_;
    int timeoutSeconds_;
    std::unique_ptr<TChildProcess> child_;
    std::uint32_t nextId_ = 1;
    bool posixRename_ = false;
    bool broken_ = false;
    std::set<std::uint32_t> unawaited_;  // requests whose answers are dropped as they come

    std::thread errorReader_;
    std::mutex errorsMutex_;
    std::string errors_;  // the last words the program wrote on its standard error

    // The timer: a request not answered in time ends the program, which ends the wait.
    std::thread timer_;
    std::mutex timerMutex_;
    std::condition_variable timerWake_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool timedOut_ = false;
    bool stopTimer_ = false;
    friend class TTimed;
};

}  // namespace tarnwick::net::sftp
