// sftp_session.cpp -- requests one at a time, but for the writes of files and groups of short
// requests, which go out many at once: a reply to a request not asked is as broken as one too long.
#include "net/sftp/sftp_session.h"

#include <algorithm>
#include <deque>
#include <map>

#include "publish/target.h"
#include "runtime/interruption.h"
#include "runtime/process.h"
#include "runtime/stream.h"

namespace tarnwick::net::sftp {
namespace {

// Each read and write request carries at most this much file data. ReadFile treats a longer or
// empty data reply as a broken server.
constexpr std::size_t kChunk = 64 * 1024;     // file data per request
// File data sent before the answers to its writes are read (32 chunks), with the requests of a
// group's small files (their times and closes) in flight beside it up to kTogether.
constexpr std::int64_t kWindowBytes = 32 * 64 * 1024;
// Short requests sent before their answers are read: the answers (a status is 28 bytes) wait
// in the pipe and in ssh's buffers meanwhile, which hold far more.
constexpr std::size_t kTogether = 1024;
// WriteFiles sends opens at most this many files ahead of the file it is writing.
constexpr std::size_t kOpenAhead = 64;        // files a write session holds open at once
// errors_ is cut back to its last 8 KiB after every append, so a chatty program cannot grow it
// without bound.
constexpr std::size_t kErrorsKept = 8 * 1024; // the last bytes of the program's standard error

// What ssh's error lines say went wrong.
TTargetFault faultOf(const std::string& said)
{
    // Looks for substrings of the program's standard error. The first group that matches wins, in
    // this order: host key, login, reachability. Anything else is an input/output fault.
    const auto has = [&](const char* text) { return said.find(text) != std::string::npos; };
    if (has("Host key verification failed") || has("HOST IDENTIFICATION HAS CHANGED") || has("host key is known"))
        return TTargetFault::HostKey;
    if (has("Permission denied") || has("Too many authentication failures"))
        return TTargetFault::LoginRefused;
    if (has("Connection refused") || has("Could not resolve") || has("No route to host") ||
        has("Connection timed out") || has("Network is unreachable") || has("Name or service not known"))
        return TTargetFault::Unreachable;
    return TTargetFault::InOut;
}

}  // namespace

// Arms the timer for one exchange with the server.
class TTimed {
public:
    // Sets a deadline timeoutSeconds_ from now and wakes the timer thread so it waits on the new
    // deadline. The limit covers the whole exchange this object spans, not each packet.
    explicit TTimed(TSession& session) : session_(session)
    {
        std::lock_guard guard(session_.timerMutex_);
        session_.deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(session_.timeoutSeconds_);
        session_.timerWake_.notify_all();
    }
    ~TTimed()
    {
        std::lock_guard guard(session_.timerMutex_);
        // With no deadline set, the timer thread waits without limit until the next exchange arms
        // it.
        session_.deadline_.reset();
    }

private:
    TSession& session_;
};

TSession::TSession(const TSessionCommand& command, std::string where, int timeoutSeconds)
    : where_(std::move(where)), timeoutSeconds_(timeoutSeconds)
{
    try {
        // Standard error is kept apart from standard output, which carries only packets. When
        // command.AsksOnTerminal is set, the child stays in our process group rather than getting
        // its own.
        child_ = std::make_unique<TChildProcess>(command.Program, command.Args, command.Env, TChildErrors::Apart,
                                                 command.AsksOnTerminal ? TChildGroup::Ours : TChildGroup::Own);
    } catch (const std::exception& e) {
        // A program that cannot be started is reported as Unreachable, with the exception's text
        // as the cause.
        throw ETargetError(TTargetFault::Unreachable, where_,
                           "OpenSSH's " + command.Program + " program cannot be started (" + e.what() +
                               "); install OpenSSH's client (openssh-client on Debian, an optional feature of "
                               "Windows 10 and later) and make sure it is on PATH.");
    }
    // Drains the child's standard error on its own thread so the program never blocks on a full
    // error pipe. The loop ends when ReadErrors returns 0.
    errorReader_ = std::thread([this] {
        char buffer[1024];
        while (const std::size_t got = child_->ReadErrors(buffer, sizeof buffer)) {
            std::lock_guard guard(errorsMutex_);
            errors_.append(buffer, got);
            if (errors_.size() > kErrorsKept)
                errors_.erase(0, errors_.size() - kErrorsKept);
        }
    });
    // The timer thread kills the child once a deadline passes. That makes a blocked Read or Write
    // return, and failEnded then reports the timeout.
    timer_ = std::thread([this] { watch(); });

    try {
        TTimed timed(*this);
        // kInit carries the client's version, 3, where other requests carry an id. Its answer,
        // kVersion, carries no id.
        sendPacket(TRequest(kInit).U32(3).Packet());
        const std::string reply = receive();
        const auto version = ParseVersion(reply);
        if (!version)
            fail("the server's greeting is not SFTP's");
        if (version->Version < 3)
            fail("the server speaks SFTP version " + std::to_string(version->Version) + ", not 3");
        // posixRename_ is set only if the server lists this extension with data "1". RenameMany
        // relies on it from then on.
        for (const auto& [name, data] : version->Extensions)
            if (name == "posix-rename@openssh.com" && data == "1")
                posixRename_ = true;
    } catch (...) {
        // A constructor that throws never runs the destructor. So the child and both threads are
        // stopped here before the error is rethrown.
        finish();
        throw;
    }
}

TSession::~TSession() { finish(); }

void TSession::BeginEnd()
{
    // Closing the program's input lets it end once it has sent its remaining output. Any later
    // request fails at Write.
    if (child_)
        child_->CloseInput();
}

void TSession::watch()
{
    // Runs on timer_ until finish sets stopTimer_. With no deadline it waits. Before the deadline
    // it waits until it. Past the deadline it marks timedOut_, clears the deadline so it fires
    // only once, and kills the child. A spurious wakeup just goes round the loop again.
    std::unique_lock lock(timerMutex_);
    while (!stopTimer_) {
        if (!deadline_) {
            timerWake_.wait(lock);
        } else if (std::chrono::steady_clock::now() >= *deadline_) {
            timedOut_ = true;
            deadline_.reset();
            child_->Kill();
        } else {
            timerWake_.wait_until(lock, *deadline_);
        }
    }
}

// Ends the program (it ends when its input does) and the two threads; once done, errors_ holds
// all the program said.
void TSession::finish()
{
    if (child_) {
        child_->CloseInput();
        // Gives the child three seconds to end after its input closes, then kills it. Either way
        // it has ended before errorReader_ is joined below.
        if (!child_->WaitFor(3000)) {
            child_->Kill();
            child_->Wait();
        }
    }
    if (timer_.joinable()) {
        {
            // stopTimer_ is set under the mutex before the notify. Otherwise the watcher could
            // miss it between checking the flag and starting to wait.
            std::lock_guard guard(timerMutex_);
            stopTimer_ = true;
        }
        timerWake_.notify_all();
        timer_.join();
    }
    if (errorReader_.joinable())
        errorReader_.join();
}

std::string TSession::errorsSaid()
{
    std::lock_guard guard(errorsMutex_);
    std::string text;
    std::size_t start = 0;
    // Its lines joined, without the blank ones and the line ends.
    while (start < errors_.size()) {
        // For example, "Permission denied\r\n\nHost down\n" gives "Permission denied; Host down".
        std::size_t end = errors_.find('\n', start);
        if (end == std::string::npos)
            end = errors_.size();
        std::string line = errors_.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            text += (text.empty() ? "" : "; ") + line;
        start = end + 1;
    }
    return text;
}

void TSession::fail(const std::string& why)
{
    // broken_ makes every later sendPacket fail at once, because the stream may be out of step
    // after a bad reply.
    broken_ = true;
    throw ETargetError(TTargetFault::Protocol, where_, why);
}

// The program has ended, or stopped answering: why, in the words it left.
void TSession::failEnded()
{
    broken_ = true;
    bool timedOut = false;
    {
        std::lock_guard guard(timerMutex_);
        // Read before finish(). When the timer killed the child, the timeout is what gets
        // reported, not the child's error text.
        timedOut = timedOut_;
    }
    if (timedOut)
        throw ETargetError(TTargetFault::Timeout, where_,
                           "no answer within " + std::to_string(timeoutSeconds_) + " seconds (--timeout)");
    // finish() runs first so that errorsSaid sees everything the program wrote before it ended.
    finish();
    const std::string said = errorsSaid();
    // This message means ssh itself connected but the server refused SFTP, so it is a protocol
    // fault rather than a login or network one.
    if (said.find("subsystem request failed") != std::string::npos)
        throw ETargetError(TTargetFault::Protocol, where_, "the server offers no SFTP (" + said + ")");
    throw ETargetError(faultOf(said), where_, said.empty() ? "the SFTP session ended" : said);
}

void TSession::sendPacket(const std::string& packet)
{
    if (broken_)
        fail("the session broke earlier");
    // A failed write means the program's input is gone. failEnded throws with the reason it left
    // behind.
    if (!child_->Write(packet.data(), packet.size()))
        failEnded();
}

std::string TSession::receive()
{
    for (;;) {
        std::string reply = receiveAny();
        const auto id = ParseReplyId(reply);
        // Replies to closes sent by closeUnawaited are dropped here, each id once. A reply whose
        // id cannot be read is returned, for the caller to reject.
        if (!id || unawaited_.erase(*id) == 0)
            return reply;
    }
}

std::string TSession::receiveAny()
{
    // Reads one length-prefixed packet and returns the body without its four length bytes.
    const auto readExactly = [&](std::string& into, std::size_t count) {
        into.resize(count);
        std::size_t done = 0;
        while (done < count) {
            const std::size_t got = child_->Read(into.data() + done, count - done);
            // A read of 0 means the program's output has ended, whether it exited or the timer
            // killed it.
            if (got == 0)
                failEnded();
            done += got;
        }
    };
    std::string length;
    readExactly(length, 4);
    std::uint32_t size = 0;
    for (const char c : length)
        size = (size << 8) | static_cast<std::uint8_t>(c);
    // A zero length, or one over kMaxPacket, is refused before a buffer of that size is made.
    if (size == 0 || size > kMaxPacket)
        fail("the server sent a packet of " + std::to_string(size) + " bytes");
    std::string body;
    readExactly(body, size);
    return body;
}

// Sends the request (of id) and reads its answer.
std::string TSession::call(const TRequest& request, std::uint32_t id)
{
    sendPacket(request.Packet());
    std::string reply = receive();
    // Apart from unawaited closes, which receive() drops, only this request is outstanding, so its
    // reply must carry this id.
    if (ParseReplyId(reply) != id)
        fail("the server answered a request that was not asked");
    return reply;
}

TStatus TSession::statusOf(const std::string& reply)
{
    const auto status = ParseStatus(reply);
    if (!status)
        fail("the server's answer is not a status");
    return *status;
}

TStatus TSession::RemoveFolder(const std::string& path)
{
    TTimed timed(*this);
    const std::uint32_t id = nextId_++;
    return statusOf(call(TRequest(kRmdir, id).String(path), id));
}

TStatus TSession::Remove(const std::string& path)
{
    TTimed timed(*this);
    const std::uint32_t id = nextId_++;
    return statusOf(call(TRequest(kRemove, id).String(path), id));
}

std::optional<std::string> TSession::open(const std::string& path, std::uint32_t flags, TStatus& status)
{
    const std::uint32_t id = nextId_++;
    // Attrs({}) sends an empty attribute mask, so a file created here gets the server's defaults.
    // The reply is either a handle or a status, and the status is reset to ok on a handle.
    const std::string reply = call(TRequest(kOpen, id).String(path).U32(flags).Attrs({}), id);
    if (auto handle = ParseHandle(reply)) {
        status = {};
        return handle;
    }
    status = statusOf(reply);
    return std::nullopt;
}

void TSession::closeUnawaited(const std::string& handle)
{
    const std::uint32_t id = nextId_++;
    // Does not wait. The id goes into unawaited_, so receive() later drops the reply, whatever it
    // says.
    sendPacket(TRequest(kClose, id).String(handle).Packet());
    unawaited_.insert(id);
}

void TSession::close(const std::string& handle)
{
    const std::uint32_t id = nextId_++;
    // Waits for the close, and statusOf only checks that the answer is a status; its code is not
    // looked at.
    statusOf(call(TRequest(kClose, id).String(handle), id));
}

std::vector<TNameEntry> TSession::ListFolder(const std::string& path, std::size_t maxEntries, TStatus& status)
{
    TTimed timed(*this);
    std::uint32_t id = nextId_++;
    std::string reply = call(TRequest(kOpendir, id).String(path), id);
    const auto handle = ParseHandle(reply);
    if (!handle) {
        status = statusOf(reply);
        return {};
    }
    std::vector<TNameEntry> entries;
    std::int64_t bytes = 0;
    // Two reads asked at once: most folders' names come in one reply, and the second finds the end.
    std::vector<std::string> ahead = callTogether(2, [&](std::uint32_t asked, std::size_t) {
        return TRequest(kReaddir, asked).String(*handle);
    });
    // callTogether returns replies in request order. Reversing puts the first read at back(), so
    // pop_back takes them in the order asked.
    std::reverse(ahead.begin(), ahead.end());
    for (;;) {
        if (!ahead.empty()) {
            reply = std::move(ahead.back());
            ahead.pop_back();
        } else {
            id = nextId_++;
            reply = call(TRequest(kReaddir, id).String(*handle), id);
        }
        // Caps the entry count a reply may claim at kMaxPacket / 13, which is 20243.
        const auto names = ParseNames(reply, static_cast<std::uint32_t>(kMaxPacket / 13));
        if (!names) {
            // Any reply that is not a name list ends the listing. kEof is the normal end, turned
            // into ok below; any other status is kept.
            status = statusOf(reply);
            break;
        }
        bytes += static_cast<std::int64_t>(reply.size());
        for (const TNameEntry& entry : *names)
            if (entry.Name != "." && entry.Name != "..")
                entries.push_back(entry);
        // Checked after each reply, so the entries may pass maxEntries by up to one reply's worth
        // before the handle is closed without waiting and TooLarge is thrown.
        if (entries.size() > maxEntries || bytes > kMaxListingBytes) {
            closeUnawaited(*handle);
            throw ETargetError(TTargetFault::TooLarge, where_ + path,
                               entries.size() > maxEntries
                                   ? "the folder holds more than " + std::to_string(maxEntries) + " entries"
                                   : "the folder's listing is larger than " + std::to_string(kMaxListingBytes) + " bytes");
        }
    }
    // The reads past the end: the second asked at once, when the first already found it.
    for (std::string& unread : ahead)
        if (ParseNames(unread, static_cast<std::uint32_t>(kMaxPacket / 13)))
            fail("the server sent names after the end of a folder's listing");
    // Closed without waiting; the close's reply is dropped by a later receive().
    closeUnawaited(*handle);
    if (status.Code == kEof)
        status = {};
    return entries;
}

std::vector<TSession::TFolderListing> TSession::ListFolders(const std::vector<std::string>& paths,
                                                            std::size_t maxEntries)
{
    // listings keeps the order of paths. A folder that cannot be opened gets only its status.
    std::vector<TFolderListing> listings(paths.size());
    const auto opened = callTogether(paths.size(), [&](std::uint32_t id, std::size_t i) {
        return TRequest(kOpendir, id).String(paths[i]);
    });
    std::vector<std::optional<std::string>> handles(paths.size());
    std::vector<std::size_t> reading;  // the folders whose end is not reached yet
    for (std::size_t i = 0; i < paths.size(); ++i) {
        handles[i] = ParseHandle(opened[i]);
        if (handles[i])
            reading.push_back(i);
        else
            listings[i].Status = statusOf(opened[i]);
    }
    std::vector<std::int64_t> bytes(paths.size(), 0);
    // Each turn asks two reads of every folder still being read: most end in the first turn.
    while (!reading.empty()) {
        // Request k reads folder reading[k / 2], so replies 2r and 2r+1 belong to reading[r]. With
        // 3 folders still being read, 6 reads go out together.
        const auto replies = callTogether(2 * reading.size(), [&](std::uint32_t id, std::size_t k) {
            return TRequest(kReaddir, id).String(*handles[reading[k / 2]]);
        });
        std::vector<std::size_t> still;
        for (std::size_t r = 0; r < reading.size(); ++r) {
            const std::size_t i = reading[r];
            bool ended = false;
            for (std::size_t half = 0; half < 2 && !ended; ++half) {
                const std::string& reply = replies[2 * r + half];
                const auto names = ParseNames(reply, static_cast<std::uint32_t>(kMaxPacket / 13));
                if (!names) {
                    const TStatus status = statusOf(reply);
                    // kEof is the normal end of a folder, so it counts as success.
                    listings[i].Status = status.Code == kEof ? TStatus{} : status;
                    ended = true;
                    break;
                }
                bytes[i] += static_cast<std::int64_t>(reply.size());
                for (const TNameEntry& entry : *names)
                    if (entry.Name != "." && entry.Name != "..")
                        listings[i].Entries.push_back(entry);
            }
            // Any one folder over a limit makes the whole call throw, naming that folder's path.
            if (listings[i].Entries.size() > maxEntries || bytes[i] > kMaxListingBytes) {
                for (const auto& handle : handles)
                    if (handle)
                        closeUnawaited(*handle);
                throw ETargetError(TTargetFault::TooLarge, where_ + paths[i],
                                   listings[i].Entries.size() > maxEntries
                                       ? "the folder holds more than " + std::to_string(maxEntries) + " entries"
                                       : "the folder's listing is larger than " + std::to_string(kMaxListingBytes) +
                                             " bytes");
            }
            // A folder that ended is closed now without waiting. The others get two more reads in
            // the next turn.
            if (ended)
                closeUnawaited(*handles[i]);
            else
                still.push_back(i);
        }
        reading = std::move(still);
    }
    return listings;
}

std::string TSession::ReadFile(const std::string& path, std::int64_t maxBytes, TStatus& status)
{
    TTimed timed(*this);
    const auto handle = open(path, kOpenRead, status);
    if (!handle)
        return {};
    std::string data;
    // Each read asks at the offset of the data read so far. The loop ends at the first status
    // reply: kEof is the normal end, and any other status is returned along with the data read so
    // far.
    for (;;) {
        const std::uint32_t id = nextId_++;
        const std::string reply =
            call(TRequest(kRead, id).String(*handle).U64(data.size()).U32(static_cast<std::uint32_t>(kChunk)), id);
        const auto chunk = ParseData(reply);
        if (!chunk) {
            status = statusOf(reply);
            break;
        }
        // An empty data reply or one longer than asked is treated as a broken server. This also
        // keeps the loop from spinning on replies of zero bytes.
        if (chunk->empty() || chunk->size() > kChunk)
            fail("the server sent " + std::to_string(chunk->size()) + " bytes for a read of " + std::to_string(kChunk));
        data += *chunk;
        // Checked after appending, so the data goes at most one chunk past maxBytes before the
        // handle is closed and TooLarge is thrown.
        if (static_cast<std::int64_t>(data.size()) > maxBytes) {
            close(*handle);
            throw ETargetError(TTargetFault::TooLarge, where_ + path, "larger than " + std::to_string(maxBytes) + " bytes");
        }
    }
    close(*handle);
    if (status.Code == kEof)
        status = {};
    return data;
}

std::optional<std::string> TSession::LookAndRead(const std::string& path, std::int64_t maxBytes, TLooked& looked,
                                                TStatus& status)
{
    // lstat and open go out together, so a single round trip tells both what the path is and
    // whether it can be read.
    const auto first = callTogether(2, [&](std::uint32_t id, std::size_t i) {
        return i == 0 ? TRequest(kLstat, id).String(path) : TRequest(kOpen, id).String(path).U32(kOpenRead).Attrs({});
    });
    looked = {};
    if (auto attrs = ParseAttrs(first[0]))
        looked.Attrs = std::move(attrs);
    else
        looked.Status = statusOf(first[0]);
    const auto handle = ParseHandle(first[1]);
    status = handle ? TStatus{} : statusOf(first[1]);
    // Only a regular file with a known size within maxBytes is read. For anything else the handle
    // is closed and nothing is returned; looked says what the path is.
    const bool wanted = looked.Attrs && looked.Attrs->IsFile() && looked.Attrs->Size &&
                        *looked.Attrs->Size <= static_cast<std::uint64_t>(maxBytes);
    if (!handle)
        return std::nullopt;
    if (!wanted) {
        close(*handle);
        return std::nullopt;
    }
    // Every chunk the size calls for, one read at the size that must find the end, the close.
    const std::uint64_t size = *looked.Attrs->Size;
    // Size 100000 gives 2 reads, at 0 and 65536, expecting 65536 and 34464 bytes. Size 131072
    // gives 3 reads, the last at 131072 expected to answer kEof. Size 0 gives 1 read that must
    // answer kEof.
    const std::size_t reads = static_cast<std::size_t>(size / kChunk) + 1;
    // The close is sent last of reads + 1 requests. A handle's requests are handled in the order
    // sent, so it follows every read.
    const auto replies = callTogether(reads + 1, [&](std::uint32_t id, std::size_t i) {
        if (i == reads)
            return TRequest(kClose, id).String(*handle);
        return TRequest(kRead, id).String(*handle).U64(static_cast<std::uint64_t>(i) * kChunk)
            .U32(static_cast<std::uint32_t>(kChunk));
    });
    std::string data;
    bool whole = true;
    for (std::size_t i = 0; i < reads && whole; ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>(i) * kChunk;
        const auto chunk = ParseData(replies[i]);
        if (at >= size) {
            whole = !chunk && statusOf(replies[i]).Code == kEof;  // the end, where the size said
        } else {
            // Every chunk before the end must be exactly min(65536, size - at) bytes long. A short
            // or long chunk means the file changed between lstat and read.
            whole = chunk && chunk->size() == std::min<std::uint64_t>(kChunk, size - at);
            if (whole)
                data += *chunk;
        }
    }
    // The close's reply must be a status; its code is ignored.
    statusOf(replies[reads]);  // the close
    if (whole)
        return data;
    // Grown, shrunk or read short meanwhile: read it as it is now.
    std::string again = ReadFile(path, maxBytes, status);
    if (status.Code != kOk)
        return std::nullopt;
    return again;
}

std::optional<std::string> TSession::WriteAndReadBack(const TWriteJob& job, std::int64_t maxBytes, TStatus& status,
                                                      const std::function<void(std::int64_t)>& onSent)
{
    // The local file is read whole first, up to maxBytes. Its writes, time, read-back and close
    // then all go through one handle in one batch.
    const std::string content = ReadWholeFile(job.LocalFile, maxBytes);
    TTimed timed(*this);
    const auto handle = open(job.Path, kOpenRead | kOpenWrite | kOpenCreate | kOpenTruncate, status);
    if (!handle)
        return std::nullopt;
    // A handle's requests are handled in the order sent: the writes, the time, the reads of
    // every chunk the size calls for and one that must find the end, then the close.
    const std::size_t writes = (content.size() + kChunk - 1) / kChunk;
    const std::size_t stamped = job.ModifyTime ? 1 : 0;
    // writes rounds up, while reads rounds down and adds one. 100000 bytes give 2 writes and 2
    // reads. 131072 bytes give 2 writes and 3 reads, the third expected at the end. Empty content
    // gives 0 writes and 1 read.
    const std::size_t reads = content.size() / kChunk + 1;
    const auto replies = callTogether(writes + stamped + reads + 1, [&](std::uint32_t id, std::size_t i) {
        if (i < writes) {
            const std::size_t at = i * kChunk;
            const std::string_view piece = std::string_view(content).substr(at, kChunk);
            // onSent is called as each write is built, before it is sent, so progress counts
            // requests sent, not answered.
            if (onSent)
                onSent(static_cast<std::int64_t>(piece.size()));
            return TRequest(kWrite, id).String(*handle).U64(at).String(piece);
        }
        if (i < writes + stamped) {
            TAttrs times;
            times.ModifyTime = job.ModifyTime;
            return TRequest(kFsetstat, id).String(*handle).Attrs(times);
        }
        if (i < writes + stamped + reads)
            return TRequest(kRead, id).String(*handle).U64(static_cast<std::uint64_t>(i - writes - stamped) * kChunk)
                .U32(static_cast<std::uint32_t>(kChunk));
        return TRequest(kClose, id).String(*handle);
    });
    status = {};
    // The first failing write or time-setting gives the status. The close's status is used only
    // when all of those succeeded.
    for (std::size_t i = 0; i < writes + stamped && status.Code == kOk; ++i)
        status = statusOf(replies[i]);
    const TStatus closed = statusOf(replies.back());
    if (status.Code == kOk)
        status = closed;
    if (status.Code != kOk)
        return std::nullopt;
    // Read back whole where the size said (a last read at the end finds nothing); a server that
    // read short or gave more is read again by path, the slow way: what it holds is the answer.
    std::string data;
    bool whole = true;
    for (std::size_t i = 0; i < reads && whole; ++i) {
        const std::size_t at = i * kChunk;
        const auto chunk = ParseData(replies[writes + stamped + i]);
        if (at >= content.size()) {
            whole = !chunk && statusOf(replies[writes + stamped + i]).Code == kEof;
        } else {
            // A read-back chunk must be exactly as long as the written content at that offset, or
            // the read-back is done again.
            whole = chunk && chunk->size() == std::min(kChunk, content.size() - at);
            if (whole)
                data += *chunk;
        }
    }
    if (!whole) {
        // The server's copy is read again by path. What it now holds is returned; it is not
        // compared with content.
        data = ReadFile(job.Path, maxBytes, status);
        if (status.Code != kOk)
            return std::nullopt;
    }
    return data;
}

std::vector<std::string> TSession::callTogether(std::size_t count,
                                                const std::function<TRequest(std::uint32_t id, std::size_t i)>& request)
{
    // Sends count requests built by request(id, i), with at most kTogether unanswered at a time.
    // Replies come back indexed by i, whatever order they arrive in. A reply to an id not waited
    // for, other than an unawaited close, breaks the session.
    TTimed timed(*this);
    std::vector<std::string> replies(count);
    std::map<std::uint32_t, std::size_t> waiting;
    const auto answerOne = [&] {
        std::string reply = receive();
        const auto found = waiting.find(ParseReplyId(reply).value_or(0));
        if (found == waiting.end())
            fail("the server answered a request that was not asked");
        replies[found->second] = std::move(reply);
        waiting.erase(found);
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Short replies only come back to these: a few hundred fit in the pipes' buffers.
        while (waiting.size() >= kTogether)
            answerOne();
        const std::uint32_t id = nextId_++;
        sendPacket(request(id, i).Packet());
        waiting.emplace(id, i);
    }
    while (!waiting.empty())
        answerOne();
    return replies;
}

std::vector<TStatus> TSession::statusesOf(const std::vector<std::string>& replies)
{
    std::vector<TStatus> statuses;
    // statusOf throws at the first reply that is not a status, so one bad answer fails the whole
    // batch.
    for (const std::string& reply : replies)
        statuses.push_back(statusOf(reply));
    return statuses;
}

std::vector<TStatus> TSession::RenameMany(const std::vector<std::pair<std::string, std::string>>& renames)
{
    const auto replies = callTogether(renames.size(), [&](std::uint32_t id, std::size_t i) {
        const auto& [from, to] = renames[i];
        // The extended form names the extension as its first string, then gives the same two
        // paths. Which form is used was decided by the server's greeting.
        return posixRename_ ? TRequest(kExtended, id).String("posix-rename@openssh.com").String(from).String(to)
                            : TRequest(kRename, id).String(from).String(to);
    });
    return statusesOf(replies);
}

std::vector<TStatus> TSession::RemoveMany(const std::vector<std::string>& paths)
{
    return statusesOf(callTogether(paths.size(), [&](std::uint32_t id, std::size_t i) {
        return TRequest(kRemove, id).String(paths[i]);
    }));
}

std::vector<TStatus> TSession::MakeFolders(const std::vector<std::string>& paths)
{
    const auto replies = callTogether(
        paths.size(), [&](std::uint32_t id, std::size_t i) { return TRequest(kMkdir, id).String(paths[i]).Attrs({}); });
    return statusesOf(replies);
}

std::vector<TSession::TLooked> TSession::LstatMany(const std::vector<std::string>& paths)
{
    const auto replies =
        callTogether(paths.size(), [&](std::uint32_t id, std::size_t i) { return TRequest(kLstat, id).String(paths[i]); });
    // Each path gets either its attributes or the status saying why not, in the order of paths.
    std::vector<TLooked> looked;
    for (const std::string& reply : replies) {
        if (auto attrs = ParseAttrs(reply))
            looked.push_back({std::move(attrs), {}});
        else
            looked.push_back({std::nullopt, statusOf(reply)});
    }
    return looked;
}

std::vector<TStatus> TSession::WriteFiles(const std::vector<TWriteJob>& jobs,
                                          const std::function<void(std::int64_t)>& onSent)
{
    std::vector<std::unique_ptr<TFileStream>> sources;
    // Every local file is opened before the timer is armed and before any request is sent.
    for (const TWriteJob& job : jobs)
        sources.push_back(std::make_unique<TFileStream>(job.LocalFile, FileMode::OpenRead));
    TTimed timed(*this);
    std::vector<TStatus> statuses(jobs.size());
    // What each request in flight is: the file it belongs to, and whether it is its close.
    struct TAsked {
        std::size_t Job;
        enum { Open, Write, Time, Close } Kind;
        std::int64_t Bytes = 0;  // a write's data
    };
    // Every request in flight, by id. answerOne removes each entry as its reply arrives and uses
    // its kind to decide what the reply means.
    std::map<std::uint32_t, TAsked> asked;
    std::int64_t bytesInFlight = 0;
    std::vector<std::optional<std::string>> handles(jobs.size());
    std::vector<bool> answered(jobs.size(), false);  // its open was answered
    const auto answerOne = [&] {
        const std::string reply = receive();
        const auto found = asked.find(ParseReplyId(reply).value_or(0));
        if (found == asked.end())
            fail("the server answered a request that was not asked");
        const TAsked what = found->second;
        asked.erase(found);
        // A write's bytes leave the window once its reply arrives, whatever the status.
        bytesInFlight -= what.Bytes;
        TStatus& status = statuses[what.Job];
        // An open's reply either gives the file its handle or sets its status. The main loop waits
        // on answered[i] before touching file i.
        if (what.Kind == TAsked::Open) {
            answered[what.Job] = true;
            if (auto handle = ParseHandle(reply))
                handles[what.Job] = std::move(handle);
            else
                status = statusOf(reply);
            return;
        }
        const TStatus answer = statusOf(reply);
        // Only the first failure of each file is kept. Later answers for it, its close included,
        // do not replace it.
        if (answer.Code != kOk && status.Code == kOk)
            status = answer;
    };
    // The opens run ahead of the writes by up to kOpenAhead files, one more as each file is
    // closed: a file's writes go as soon as its handle is known, while the server never holds
    // more than that many of this session's files open.
    std::size_t opened = 0;
    const auto openAhead = [&](std::size_t upTo) {
        // opened only grows: each call opens every job below upTo not yet opened. The flags leave
        // out kOpenRead, as these files are only written.
        for (; opened < std::min(upTo, jobs.size()); ++opened) {
            const std::uint32_t id = nextId_++;
            sendPacket(TRequest(kOpen, id)
                           .String(jobs[opened].Path)
                           .U32(kOpenWrite | kOpenCreate | kOpenTruncate)
                           .Attrs({})
                           .Packet());
            asked.emplace(id, TAsked{opened, TAsked::Open});
        }
    };
    openAhead(kOpenAhead);

    std::string chunk(kChunk, '\0');
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Replies are taken in whatever order they arrive until this file's open is answered.
        // Meanwhile answerOne routes answers for other files' opens and writes.
        while (!answered[i])
            answerOne();
        if (!handles[i]) {
            // A file that failed to open frees its slot at once, so the next file's open goes out.
            openAhead(i + 1 + kOpenAhead);
            continue;  // not opened: its status says why
        }
        std::uint64_t offset = 0;
        for (;;) {
            if (statuses[i].Code != kOk)
                break;  // a write refused: the rest of the file is not sent
            if (InterruptionRequested()) {
                broken_ = true;  // requests are outstanding: the session cannot go on
                throw EInterrupted();
            }
            // Before each chunk, replies are read until there is room under kTogether for this
            // write plus a later time and close. The chunk must also fit the window: 31 chunks in
            // flight plus this one make exactly 2 MiB and may go, but with 32 in flight it waits.
            while (asked.size() + 2 >= kTogether || bytesInFlight + static_cast<std::int64_t>(kChunk) > kWindowBytes)
                answerOne();
            const std::int64_t got = sources[i]->Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
            // A read that returns nothing ends this file's writes.
            if (got <= 0)
                break;
            const std::uint32_t id = nextId_++;
            sendPacket(TRequest(kWrite, id)
                           .String(*handles[i])
                           .U64(offset)
                           .String(std::string_view(chunk.data(), static_cast<std::size_t>(got)))
                           .Packet());
            asked.emplace(id, TAsked{i, TAsked::Write, got});
            bytesInFlight += got;
            // The offset advances by the bytes actually read, so a short local read leaves no gap
            // in the remote file.
            offset += static_cast<std::uint64_t>(got);
            if (onSent)
                onSent(got);
        }
        // A handle's requests are handled in the order sent: the time is set after the last
        // write, and the close comes last.
        if (statuses[i].Code == kOk && jobs[i].ModifyTime) {
            TAttrs times;
            times.ModifyTime = jobs[i].ModifyTime;
            const std::uint32_t id = nextId_++;
            sendPacket(TRequest(kFsetstat, id).String(*handles[i]).Attrs(times).Packet());
            asked.emplace(id, TAsked{i, TAsked::Time});
        }
        const std::uint32_t id = nextId_++;
        sendPacket(TRequest(kClose, id).String(*handles[i]).Packet());
        asked.emplace(id, TAsked{i, TAsked::Close});
        // The next open goes out only after this file's close is sent. This keeps the opens
        // kOpenAhead files beyond the one just closed.
        openAhead(i + 1 + kOpenAhead);
        while (asked.size() + 2 >= kTogether)
            answerOne();
    }
    // Every reply is read before returning, so the statuses are final and no request of this call
    // is left outstanding.
    while (!asked.empty())
        answerOne();
    return statuses;
}

}  // namespace tarnwick::net::sftp
