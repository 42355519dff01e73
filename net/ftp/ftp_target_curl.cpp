// ftp_target_curl.cpp -- the FTP target over libcurl. Paths in FTP commands (RNFR, DELE, ...)
// are relative to the login folder, as the URL's path is; transfers use URLs below the target's
// folder. Each worker borrows an easy handle, whose connection stays open for the next file.
#include "net/ftp/ftp_target.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

#include "net/curl_failure.h"
#include "net/url.h"
#include "net/curl_global.h"
#include "net/ftp/ftp_listing.h"
#include "net/listing_cache.h"
#include "net/ftp/ftp_time.h"
#include "net/handle_pool.h"
#include "builder/build_state.h"
#include "runtime/compare.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "runtime/stream.h"

namespace tarnwick::net {
namespace {

// A list of strings libcurl takes (quote commands), freed with it.
class TSlist {
public:
    TSlist() = default;
    TSlist(std::initializer_list<std::string> items)
    {
        for (const std::string& item : items)
            add(item);
    }
    ~TSlist() { curl_slist_free_all(list_); }
    TSlist(const TSlist&) = delete;
    TSlist& operator=(const TSlist&) = delete;
    void add(const std::string& item)
    {
        curl_slist* grown = curl_slist_append(list_, item.c_str());
        if (!grown)
            throw std::bad_alloc();
        list_ = grown;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// What one request gives back.
struct TAnswer {
    CURLcode Code = CURLE_OK;
    std::string Error;    // libcurl's words, with the server's answer where it has one
    std::string Body;     // what was downloaded
    std::string Replies;  // the server's reply lines (FEAT's, for one)
    bool TooLarge = false;
    bool RepliesTooLong = false;  // past kMaxReplyBytes: the request was ended there
    std::string Unreached;        // why no connection was made, in words (ConnectionFailureText)
};


// libcurl's debug output, for -v: the commands sent and the replies received, line by line;
// the password never.
int protocolLines(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
{
    if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN)
        return 0;
    const auto& tell = *static_cast<const std::function<void(const std::string&)>*>(user);
    std::string text(data, size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (type == CURLINFO_HEADER_OUT && text.rfind("PASS ", 0) == 0)
        text = "PASS ****";
    tell((type == CURLINFO_HEADER_OUT ? "> " : "< ") + text);
    return 0;
}

TTargetFault faultOf(CURLcode code)
{
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return TTargetFault::LoginRefused;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return TTargetFault::Certificate;
    case CURLE_OPERATION_TIMEDOUT:
        return TTargetFault::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return TTargetFault::Unreachable;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return TTargetFault::NotFound;
    case CURLE_REMOTE_ACCESS_DENIED:
        return TTargetFault::Denied;
    default:
        return TTargetFault::InOut;
    }
}

// A connection refused before its login is tried this often in all (pauses of 1, 2, 4 s).
constexpr int kConnectAttempts = 4;

bool isMissing(CURLcode code)
{
    return code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE ||
           code == CURLE_REMOTE_ACCESS_DENIED;
}

class TFtpTarget final : public IPublishTarget {
public:
    TFtpTarget(const TTargetUrl& url, const TNetworkOptions& options) : url_(url), options_(options)
    {
        if (!LoginIsClean(options.Login))
            throw ETargetError(TTargetFault::LoginRefused, DisplayUrl(url),
                               "the user name or the password holds a control character");
        EnsureCurlGlobal();
        // The scheme libcurl takes: explicit TLS is ftp:// with TLS required.
        const std::string scheme = url.Scheme == TTargetScheme::Ftps ? "ftps" : "ftp";
        server_ = scheme + "://" + url.Host + ":" + std::to_string(url.Port) + "/";
        folder_ = server_ + url.EncodedFolder;
        // Logging in now tells a wrong password or certificate before anything is looked at;
        // FEAT tells whether the server sets modification times (MFMT).
        // The login folder makes the paths of FTP commands absolute: a connection that is kept
        // open stays in the folder of its last transfer.
        const auto entryPath = [this](CURL* h) {
            const char* path = nullptr;
            if (curl_easy_getinfo(h, CURLINFO_FTP_ENTRY_PATH, &path) == CURLE_OK && path)
                loginFolder_ = path;
        };
        const auto noBody = [](CURL* h) { return curl_easy_setopt(h, CURLOPT_NOBODY, 1L); };
        TAnswer features = request(server_, noBody, {"FEAT"}, -1, entryPath);
        if (features.Code == CURLE_QUOTE_ERROR)  // a server without FEAT
            features = request(server_, noBody, {}, -1, entryPath);
        if (features.Code != CURLE_OK)
            fail(DisplayUrl(url_), features);
        if (!loginFolder_.empty() && loginFolder_.back() != '/')
            loginFolder_ += '/';
        // No path: the set goes into the folder the login starts in, which -v names.
        if (url_.Folder.empty() && options_.OnProtocolLine)
            options_.OnProtocolLine("* no path given: publishing into the folder the login starts in, " +
                                    (loginFolder_.empty() ? std::string("which the server does not name") : loginFolder_));
        keepsTimes_ = features.Replies.find(" MFMT") != std::string::npos &&
                      features.Replies.find(" MDTM") != std::string::npos;
        listsFolders_ = features.Replies.find(" MLST") != std::string::npos;
    }

    std::string Where(const std::string& path) const override { return DisplayUrl(url_) + PercentEncoded(path, true); }

    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override
    {
        TAnswer answer = request(folder_ + PercentEncoded(path, true), [&](CURL* h) {
            return curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        }, {}, maxBytes);
        if (answer.TooLarge || answer.Code == CURLE_FILESIZE_EXCEEDED)
            throw ETargetError(TTargetFault::TooLarge, Where(path), "larger than " + std::to_string(maxBytes) + " bytes");
        if (isMissing(answer.Code))
            return std::nullopt;
        if (answer.Code != CURLE_OK)
            fail(Where(path), answer);
        return std::move(answer.Body);
    }

    std::optional<TTargetFile> Stat(const std::string& path) override
    {
        // A server that lists folders by machine (MLSD) answers for a whole folder at once:
        // one request per folder in place of two per file.
        if (listsFolders_)
            if (const TListing listing = folderListing(TargetFolderOf(path)); listing.Listed) {
                const auto it = listing.Files.find(TargetNameOf(path));
                if (it == listing.Files.end())
                    return std::nullopt;
                return it->second;
            }
        curl_off_t size = -1;
        curl_off_t time = -1;
        const TAnswer answer = request(
            folder_ + PercentEncoded(path, true),
            [](CURL* h) {
                return curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK ? curl_easy_setopt(h, CURLOPT_FILETIME, 1L)
                                                                            : CURLE_FAILED_INIT;
            },
            {}, -1, [&](CURL* h) {
                curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
                curl_easy_getinfo(h, CURLINFO_FILETIME_T, &time);
            });
        if (isMissing(answer.Code))
            return std::nullopt;
        if (answer.Code != CURLE_OK)
            fail(Where(path), answer);
        if (size < 0)
            return std::nullopt;
        TTargetFile file;
        file.Size = size;
        if (time >= 0)
            file.UnixTime = time;
        return file;
    }

    std::optional<std::vector<std::string>> ListFiles(const std::string& folder) override
    {
        if (listsFolders_)
            if (const TListing listing = folderListing(folder); listing.Listed) {
                if (!listing.Exists)
                    return std::nullopt;
                std::vector<std::string> names;
                for (const auto& [name, file] : listing.Files)
                    names.push_back(name);
                return names;
            }
        // Names of every kind: a server without MLSD does not tell files from folders.
        const std::string prefix = folder.empty() ? std::string() : folder + "/";
        const TAnswer answer = request(folder_ + PercentEncoded(prefix, true), [](CURL* h) {
            return curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
        }, {}, kMaxListingBytes);
        if (answer.TooLarge)
            throw ETargetError(TTargetFault::TooLarge, Where(prefix),
                               "the folder's listing is larger than " + std::to_string(kMaxListingBytes) + " bytes");
        if (isMissing(answer.Code))
            return std::nullopt;  // a folder the target does not have
        if (answer.Code != CURLE_OK)
            fail(Where(prefix), answer);  // a listing that failed says nothing of the folder
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start < answer.Body.size()) {
            std::size_t end = answer.Body.find('\n', start);
            if (end == std::string::npos)
                end = answer.Body.size();
            std::string name = answer.Body.substr(start, end - start);
            if (!name.empty() && name.back() == '\r')
                name.pop_back();
            name = TargetNameOf(name);  // some servers answer NLST with paths
            if (!name.empty() && name != "." && name != "..")
                names.push_back(name);
            if (names.size() > kMaxFolderEntries)
                throw ETargetError(TTargetFault::TooLarge, Where(prefix),
                                   "the folder holds more than " + std::to_string(kMaxFolderEntries) + " entries");
            start = end + 1;
        }
        return names;
    }

    // The folders of the URL's path, each made where it is missing (an existing one makes MKD
    // fail: what counts is that sending into it works).
    void MakeRoot() override
    {
        std::string made;
        std::optional<TAnswer> refused;
        for (std::size_t at = 0; at < url_.Folder.size();) {
            std::size_t end = url_.Folder.find('/', at);
            if (end == std::string::npos)
                end = url_.Folder.size();
            made = url_.Folder.substr(0, end);
            at = end + 1;
            if (!made.empty() && made.back() != '/') {
                TAnswer answer = command({"MKD " + (made.front() == '/' ? made : loginFolder_ + made)});
                if (answer.Code != CURLE_OK)
                    refused = std::move(answer);
            }
        }
        // The folder must be there now; when it is not, the refusal of its making says why.
        if (refused && !ListFiles(""))
            failMaking(*refused);
    }

    bool MakeFolder(const std::string& folder) override
    {
        const bool made = command({"MKD " + onServer(folder)}).Code == CURLE_OK;
        listings_.Changed(folder);
        if (made)
            return true;
        // There already, or something else stands there.
        return !Stat(folder);
    }

    bool MakeNewFolder(const std::string& folder) override
    {
        // Refused because it stood there, it may be gone by the time it is looked for (another
        // publish released its lock meanwhile): then it is made again.
        for (int attempt = 1;; ++attempt) {
            const TAnswer answer = command({"MKD " + onServer(folder)});
            listings_.Changed(folder);
            if (answer.Code == CURLE_OK)
                return true;
            if (Stat(folder) || ListFiles(folder))
                return false;
            if (attempt == 3)
                fail(Where(folder), answer);
        }
    }

    void Put(const std::string& localFile, const std::string& path) override
    {
        TFileStream in(localFile, FileMode::OpenRead);
        const std::int64_t size = in.Size();
        TCurlUpload upload{&in, [this](std::int64_t bytes) { CountSent(bytes); }};
        TSlist after;
        if (keepsTimes_)
            if (const auto time = ModificationUnixTime(localFile))
                after.add("MFMT " + FtpTimeText(*time) + " " + TargetNameOf(path));
        const TAnswer answer = request(folder_ + PercentEncoded(path, true), [&](CURL* h) {
            CURLcode rc = curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            if (rc == CURLE_OK)
                rc = curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
            if (rc == CURLE_OK)
                rc = curl_easy_setopt(h, CURLOPT_READFUNCTION, &TCurlUpload::Read);
            if (rc == CURLE_OK)
                rc = curl_easy_setopt(h, CURLOPT_READDATA, &upload);
            if (rc == CURLE_OK && after.get())
                rc = curl_easy_setopt(h, CURLOPT_POSTQUOTE, after.get());
            return rc;
        });
        listings_.Changed(path);
        if (answer.Code != CURLE_OK)
            fail(Where(path), answer);
    }

    TRenamed RenameOver(const std::string& from, const std::string& to) override
    {
        const TAnswer answer = command({"RNFR " + onServer(from), "RNTO " + onServer(to)});
        listings_.Changed(from);
        listings_.Changed(to);
        if (answer.Code == CURLE_OK)
            return TRenamed::Done;
        if (answer.Code == CURLE_QUOTE_ERROR) {
            if (!Stat(from))
                return TRenamed::NotFound;
            if (Stat(to))
                return TRenamed::Exists;
        }
        fail(Where(to), answer);
    }

    bool Remove(const std::string& path) override
    {
        const TAnswer answer = command({"DELE " + onServer(path)});
        listings_.Changed(path);
        if (answer.Code == CURLE_OK)
            return true;
        if (Stat(path))
            fail(Where(path), answer);
        return false;
    }

    bool RemoveFolder(const std::string& folder) override
    {
        const bool removed = command({"RMD " + onServer(folder)}).Code == CURLE_OK;
        listings_.Changed(folder);
        return removed;
    }

    bool KeepsTimes() const override { return keepsTimes_; }

private:
    struct TSink {
        std::string* Body;
        std::int64_t Limit;
        bool* TooLarge;
    };

    static size_t collect(char* data, size_t size, size_t count, void* sink)
    {
        auto* to = static_cast<TSink*>(sink);
        if (to->Limit >= 0 && static_cast<std::int64_t>(to->Body->size() + size * count) > to->Limit) {
            *to->TooLarge = true;
            return 0;
        }
        to->Body->append(data, size * count);
        return size * count;
    }

    // A folder as MLSD lists it: whether the listing worked, whether the folder is there, and
    // its regular files.
    struct TListing {
        bool Listed = false;  // false: the server would not list it; ask file by file
        bool Exists = false;
        std::map<std::string, TTargetFile> Files;
    };

    // The folder's listing, asked once and kept until something changes there (one the server
    // would not give is asked again).
    TListing folderListing(const std::string& folder)
    {
        return listings_.Get(folder, [&] { return readListing(folder); }, [](const TListing& listing) { return listing.Listed; });
    }

    TListing readListing(const std::string& folder)
    {
        const std::string url = folder_ + PercentEncoded(folder.empty() ? std::string() : folder + "/", true);
        const TAnswer answer =
            request(url, [](CURL* h) { return curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "MLSD"); }, {}, kMaxListingBytes);
        if (answer.TooLarge)
            throw ETargetError(TTargetFault::TooLarge, Where(folder.empty() ? folder : folder + "/"),
                               "the folder's listing is larger than " + std::to_string(kMaxListingBytes) + " bytes");
        TListing listing;
        if (answer.Code != CURLE_OK && !isMissing(answer.Code))
            return listing;
        listing.Listed = true;
        listing.Exists = answer.Code == CURLE_OK;
        std::string absurd;
        listing.Files = ParseMlsd(answer.Body, &absurd);
        if (!absurd.empty())
            throw ETargetError(TTargetFault::Protocol, Where(folder.empty() ? absurd : folder + "/" + absurd),
                               "the server's listing gives it a size that no file can have");
        if (listing.Files.size() > kMaxFolderEntries)
            throw ETargetError(TTargetFault::TooLarge, Where(folder.empty() ? folder : folder + "/"),
                               "the folder holds more than " + std::to_string(kMaxFolderEntries) + " entries");
        return listing;
    }

    std::string onServer(const std::string& path) const
    {
        const std::string full = url_.Folder + path;
        return full.front() == '/' ? full : loginFolder_ + full;
    }

    TAnswer command(std::initializer_list<std::string> commands)
    {
        return request(server_, [](CURL* h) { return curl_easy_setopt(h, CURLOPT_NOBODY, 1L); }, commands);
    }

    [[noreturn]] void failMaking(const TAnswer& refused) const
    {
        const std::string reply = lastRefusal(refused.Replies);
        throw ETargetError(TTargetFault::NotFound, DisplayUrl(url_),
                           "the target folder is not there and cannot be made" +
                               (reply.empty() ? std::string() : " (\"" + reply + "\")"));
    }

    // The server's last 4xx or 5xx reply line among replies; empty when there is none.
    static std::string lastRefusal(const std::string& replies)
    {
        std::string found;
        std::size_t start = 0;
        while (start < replies.size()) {
            const std::size_t end = replies.find('\n', start);
            std::string line = replies.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? replies.size() : end + 1;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (line.size() > 4 && (line[0] == '4' || line[0] == '5') && line[3] == ' ')
                found = line;
        }
        return found;
    }

    [[noreturn]] void fail(const std::string& where, const TAnswer& answer) const
    {
        std::string text = answer.Error.empty() ? curl_easy_strerror(answer.Code) : answer.Error;
        // The server's own words: its last refusal (a TLS failure has none of its own).
        const bool tlsFailure = answer.Code == CURLE_PEER_FAILED_VERIFICATION || answer.Code == CURLE_SSL_CONNECT_ERROR ||
                                answer.Code == CURLE_SSL_CACERT_BADFILE || answer.Code == CURLE_USE_SSL_FAILED;
        std::size_t end = tlsFailure ? 0 : answer.Replies.size();
        std::string refusal;
        while (end > 0) {
            const std::size_t start = answer.Replies.rfind('\n', end - 2 < end ? end - 2 : 0);
            const std::size_t from = start == std::string::npos ? 0 : start + 1;
            std::string line = answer.Replies.substr(from, end - from);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (line.size() > 4 && (line[0] == '4' || line[0] == '5') && line[3] == ' ') {
                refusal = line;
                text += " (\"" + line + "\")";
                break;
            }
            if (from == 0)
                break;
            end = from;
        }
        const std::string mismatch =
            FtpTlsMismatchText(url_.Scheme == TTargetScheme::Ftp, url_.Scheme == TTargetScheme::Ftps, answer.Code,
                               answer.Error.empty() ? curl_easy_strerror(answer.Code) : answer.Error, answer.Replies);
        if (!answer.Unreached.empty())
            text = answer.Unreached;
        else if (!mismatch.empty())
            // The server's refusal explains it; what libcurl was waiting for when the server hung
            // up ("Timeout was reached") would send the reader the wrong way.
            text = mismatch + (refusal.empty() ? std::string() : " (the server said \"" + refusal + "\")");
        else if (answer.Code == CURLE_LOGIN_DENIED && !options_.Login.Password)
            text = "no password found (looked in TARNWICK_PASSWORD, then the netrc file " + NetrcPath() +
                   "; no terminal to ask on) and the server refused the login" +
                   (options_.Login.User.empty() ? std::string() : " of " + options_.Login.User) + ": " + text;
        else if (answer.Code == CURLE_LOGIN_DENIED)
            text = "the server refused the login" +
                   (options_.Login.User.empty() ? std::string() : " of " + options_.Login.User) +
                   " (a wrong user name or password?): " + text;
        else if (answer.Code == CURLE_PEER_FAILED_VERIFICATION || answer.Code == CURLE_SSL_CACERT_BADFILE)
            text = "the server's certificate does not verify (--ca-file adds an authority): " + text;
        throw ETargetError(faultOf(answer.Code), where, text);
    }

    // One request on a borrowed handle: the settings every request has, then setup's, then quote
    // commands before it; after looks at the handle once it is done. A connection that the
    // server refuses before the login is through (refused, "421 too many connections", a login
    // that times out) sent nothing: the request goes on over the connections already open, or
    // when there is none it is tried again after a pause, a few times.
    template <typename Setup>
    TAnswer request(const std::string& url, Setup setup, std::initializer_list<std::string> before = {},
                    std::int64_t limit = -1, const std::function<void(CURL*)>& after = {})
    {
        for (int attempt = 0;; ++attempt) {
            std::optional<TCurlConnection> handle(BorrowConnection(handles_, options_.TimeoutSeconds, DisplayUrl(url_)));
            TAnswer answer;
            try {
                answer = perform(*handle, url, setup, before, limit, after);
            } catch (...) {
                handles_.Drop();  // interrupted mid-transfer: the connection is closed
                throw;
            }
            if (!refusedBeforeLogin(handle->Easy(), answer)) {
                loggedIn_ = true;
                handles_.Put(std::move(*handle));
                if (answer.RepliesTooLong)
                    throw ETargetError(TTargetFault::TooLarge, url,
                                       "the server's replies to one command are longer than " +
                                           std::to_string(kMaxReplyBytes) + " bytes");
                return answer;
            }
            if (const int left = handles_.Refused(); left > 0) {
                if (!warnedFewer_.exchange(true) && options_.OnWarning)
                    options_.OnWarning(DisplayUrl(url_) + ": the server refused another connection (" +
                                       serverWords(answer) + "); going on over those it allowed");
                continue;
            }
            // A server that answers (full, slow to log in) is given time; one that refuses the
            // connection itself once a login has gone through has gone away, and the publish
            // (and its cleanup) ends at once rather than wait at every file.
            const bool gone = loggedIn_ && answer.Code == CURLE_COULDNT_CONNECT;
            if (gone || attempt + 1 >= kConnectAttempts || !worthRetrying(answer))
                return answer;
            if (options_.OnProtocolLine)
                options_.OnProtocolLine("* no connection (" + serverWords(answer) + "); trying again in " +
                                        std::to_string(1 << attempt) + " s");
            PauseUnlessInterrupted(1000 << attempt);
        }
    }

    // Whether the request failed on a connection of its own before the login was through: it
    // was refused, or a new control connection (its greeting, "220", or a "421" in its place) was
    // never answered "230" (logged in); or nothing at all was heard before a handshake failed or
    // timed out. (libcurl's count of new connections also counts data connections, so it cannot
    // tell.) A command that failed on a connection already logged in is never one.
    static bool refusedBeforeLogin(CURL*, const TAnswer& answer)
    {
        if (answer.Code == CURLE_OK)
            return false;
        if (answer.Code == CURLE_COULDNT_CONNECT)
            return true;
        const auto replied = [&](const char* code) {
            return answer.Replies.rfind(code, 0) == 0 || answer.Replies.find(std::string("\n") + code) != std::string::npos;
        };
        if (replied("230"))
            return false;
        if (replied("220") || replied("421"))
            return true;
        return answer.Replies.empty() &&
               (answer.Code == CURLE_OPERATION_TIMEDOUT || answer.Code == CURLE_SSL_CONNECT_ERROR ||
                answer.Code == CURLE_RECV_ERROR || answer.Code == CURLE_SEND_ERROR || answer.Code == CURLE_GOT_NOTHING);
    }

    // Whether a connection refused before the login may be let in a moment later: a refusal,
    // a full server (421), a login that timed out or a connection cut; not a host that is not
    // known, a certificate or a wrong password.
    static bool worthRetrying(const TAnswer& answer)
    {
        switch (answer.Code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return true;
        case CURLE_LOGIN_DENIED: {
            std::string refusal = lastRefusal(answer.Replies);
            for (char& c : refusal)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return refusal.rfind("421", 0) == 0 || refusal.find("too many") != std::string::npos ||
                   refusal.find("try again") != std::string::npos;
        }
        default:
            return false;
        }
    }

    // What the server said to a refused connection: its last refusal, else libcurl's words.
    static std::string serverWords(const TAnswer& answer)
    {
        const std::string refusal = lastRefusal(answer.Replies);
        if (!refusal.empty())
            return "\"" + refusal + "\"";
        if (!answer.Unreached.empty())
            return answer.Unreached;
        return answer.Error.empty() ? curl_easy_strerror(answer.Code) : answer.Error;
    }

    template <typename Setup>
    TAnswer perform(TCurlConnection& handle, const std::string& url, Setup& setup, std::initializer_list<std::string> before,
                    std::int64_t limit, const std::function<void(CURL*)>& after)
    {
        CURL* const h = handle.Easy();
        TAnswer answer;
        char error[CURL_ERROR_SIZE] = "";
        TSlist quote(before);
        TSink sink{&answer.Body, limit, &answer.TooLarge};
        const long tls = url_.Scheme == TTargetScheme::Ftp ? static_cast<long>(CURLUSESSL_NONE)
                                                           : static_cast<long>(CURLUSESSL_ALL);
        CURLcode rc = CURLE_OK;
        const auto set = [&](CURLoption option, auto value) {
            if (rc == CURLE_OK)
                rc = curl_easy_setopt(h, option, value);
        };
        curl_easy_reset(h);
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_ERRORBUFFER, error);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_USE_SSL, tls);
        set(CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        // TLS 1.2: libcurl closes a TLS data connection without reading the session tickets a
        // TLS 1.3 server sends on it, and servers that check how an upload's data connection
        // ended (vsftpd) then report the transfer as failed ("426 Failure reading network
        // stream") on some of the files. Certificates are verified all the same.
        if (tls != static_cast<long>(CURLUSESSL_NONE))
            set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        if (!options_.Ftp.CaFile.empty())
            set(CURLOPT_CAINFO, options_.Ftp.CaFile.c_str());
        set(CURLOPT_SSL_OPTIONS, kSslOptions);
        if (!options_.Login.User.empty())
            set(CURLOPT_USERNAME, options_.Login.User.c_str());
        if (options_.Login.Password)
            set(CURLOPT_PASSWORD, options_.Login.Password->c_str());
        // The connection with its TLS handshake and login: some servers take seconds to log in.
        set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.ConnectTimeoutSeconds));
        set(CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
        set(CURLOPT_LOW_SPEED_LIMIT, 1024L);
        set(CURLOPT_LOW_SPEED_TIME, 30L);
        set(CURLOPT_TIMEOUT, static_cast<long>(options_.TimeoutSeconds));
        set(CURLOPT_WRITEFUNCTION, &collect);
        set(CURLOPT_WRITEDATA, &sink);
        TSink replies{&answer.Replies, kMaxReplyBytes, &answer.RepliesTooLong};
        set(CURLOPT_HEADERFUNCTION, &collect);
        set(CURLOPT_HEADERDATA, &replies);
        if (options_.OnProtocolLine) {
            set(CURLOPT_DEBUGFUNCTION, &protocolLines);
            set(CURLOPT_DEBUGDATA, &options_.OnProtocolLine);
            set(CURLOPT_VERBOSE, 1L);
        }
        if (quote.get())
            set(CURLOPT_QUOTE, quote.get());
        if (rc == CURLE_OK)
            rc = setup(h);
        if (rc == CURLE_OK)
            rc = handle.Perform();
        if (rc == CURLE_OK && after)
            after(h);
        answer.Code = rc;
        answer.Error = error;
        answer.Unreached = ConnectionFailureText(h, rc, url);
        return answer;
    }

    TTargetUrl url_;
    TNetworkOptions options_;
    std::string server_;  // scheme://host:port/, where FTP commands are sent
    std::string folder_;  // the target's folder as a URL, "/" at its end
    std::string loginFolder_;  // where the login starts, "/" at its end
    bool keepsTimes_ = false;
    bool listsFolders_ = false;
    TListingCache<TListing> listings_;  // what MLSD gave of each folder, until something changes there
    THandlePool<TCurlConnection> handles_{options_.Connections};  // handles, and their connections, between requests
    std::atomic<bool> warnedFewer_{false};
    std::atomic<bool> loggedIn_{false};  // a login went through once
};

}  // namespace

std::unique_ptr<IPublishTarget> OpenFtpTarget(const TTargetUrl& url, const TNetworkOptions& options)
{
    return std::make_unique<TFtpTarget>(url, options);
}

}  // namespace tarnwick::net
