// ftp_target_wininet.cpp -- the FTP target on Windows, over WinINet. WinINet speaks plain FTP
// only: ftpes:// and ftps:// are not supported yet here. Each worker borrows a connection of its
// own (a WinINet FTP connection does one thing at a time); paths in commands are absolute,
// below the folder the login starts in.
#include "net/open_target.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "net/ftp/ftp_time.h"
#include "net/handle_pool.h"
#include "builder/build_paths.h"
#include "builder/build_state.h"
#include "runtime/filesystem.h"

namespace tarnwick::net {
namespace {

// What WinINet says went wrong, with the server's last answer where it has one.
std::string lastError()
{
    // Read before any other call, since the WinINet and string calls below can overwrite the
    // thread's last error; the extended-error code means the FTP server's own reply text is
    // waiting to be fetched.
    const DWORD error = GetLastError();
    std::string text;
    if (error == ERROR_INTERNET_EXTENDED_ERROR) {
        DWORD code = 0;
        char reply[1024];
        DWORD length = sizeof reply;
        // length goes in as the buffer size and comes back as the number of characters copied.
        if (InternetGetLastResponseInfoA(&code, reply, &length))
            text.assign(reply, length);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text.empty() ? "the server refused" : "the server answered \"" + text + "\"";
    }
    char message[512];
    // Messages for WinINet's own codes come from wininet.dll, while other codes fall back to the
    // system table; the result reads as message text plus the number in brackets.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleA("wininet.dll"), error, 0, message, sizeof message, nullptr);
    text.assign(message, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return (text.empty() ? "WinINet error" : text) + " (" + std::to_string(error) + ")";
}

// The server's most recent reply, three-digit code included, such as "213 1024"; empty when
// WinINet has none to give.
std::string lastReply()
{
    DWORD code = 0;
    char reply[4096];
    DWORD length = sizeof reply;
    if (!InternetGetLastResponseInfoA(&code, reply, &length))
        return {};
    return std::string(reply, length);
}

// Lets unique_ptr close any HINTERNET (session, connection, open file or search) when it goes out
// of scope, including while an exception unwinds.
struct THandleClose {
    void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using THandle = std::unique_ptr<void, THandleClose>;

// Plain-FTP publish target: every operation borrows a connection from the pool, runs its commands
// against absolute server paths and returns the connection to the pool. On an exception the
// borrowed connection is destroyed and closed rather than given back.
class TWinInetFtpTarget final : public IPublishTarget {
public:
    TWinInetFtpTarget(const TTargetUrl& url, const TNetworkOptions& options) : url_(url), options_(options)
    {
        session_.reset(InternetOpenA("Tarnwick", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
        if (!session_)
            throw EBuildError(DisplayUrl(url_) + ": " + lastError());
        // 10 s to connect; a server silent for 30 s ends the transfer.
        DWORD connect = 10000, silence = 30000;
        InternetSetOptionA(session_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
        InternetSetOptionA(session_.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &silence, sizeof silence);
        InternetSetOptionA(session_.get(), INTERNET_OPTION_SEND_TIMEOUT, &silence, sizeof silence);
        // Borrowing here opens a real connection, so a wrong host or a refused login fails at
        // construction rather than on the first upload.
        TConnection first = borrow();
        char current[MAX_PATH * 2] = "";
        DWORD length = sizeof current;
        if (FtpGetCurrentDirectoryA(first.get(), current, &length))
            loginFolder_ = current;  // (length counts differently across versions: the text ends at its NUL)
        // The trailing slash lets onServer join it straight onto a relative path, so "/home/u"
        // becomes "/home/u/".
        if (loginFolder_.empty() || loginFolder_.back() != '/')
            loginFolder_ += '/';
        // FEAT lists one feature per line with a leading space; times are kept only when the
        // server offers both MFMT (to set them) and MDTM (to read them).
        keepsTimes_ = command(first.get(), "FEAT", nullptr) &&
                      lastReply().find(" MFMT") != std::string::npos && lastReply().find(" MDTM") != std::string::npos;
        giveBack(std::move(first));
    }

    std::string Where(const std::string& path) const override { return DisplayUrl(url_) + path; }

    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override
    {
        TConnection c = borrow();
        // INTERNET_FLAG_RELOAD makes WinINet fetch from the server rather than from its cache.
        THandle file(FtpOpenFileA(c.get(), onServer(path).c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0));
        if (!file) {
            giveBack(std::move(c));
            // Any failure to open counts as no file; the connection goes back unused.
            return std::nullopt;  // 550: there is none
        }
        std::string text;
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!InternetReadFile(file.get(), buffer, sizeof buffer, &got))
                throw EBuildError(Where(path) + ": " + lastError());
            if (got == 0)
                break;
            // Checked before appending, so text never grows past maxBytes: with a limit of 100000,
            // a first read of 65536 passes and a second one (131072 in total) throws.
            if (static_cast<std::int64_t>(text.size() + got) > maxBytes)
                throw EBuildError(Where(path) + ": larger than " + std::to_string(maxBytes) + " bytes");
            text.append(buffer, got);
        }
        // The transfer must be closed before the connection returns to the pool, or the next
        // borrower would find it still busy.
        file.reset();
        giveBack(std::move(c));
        return text;
    }

    std::optional<TTargetFile> Look(const std::string& path) override
    {
        TConnection c = borrow();
        std::string reply;
        if (!command(c.get(), "SIZE " + onServer(path), &reply)) {
            giveBack(std::move(c));
            return std::nullopt;
        }
        TTargetFile file;
        // The SIZE reply looks like "213 4096"; skipping the code and space leaves the number, and
        // std::min keeps a reply shorter than four characters from reading past its end.
        file.Size = std::atoll(reply.c_str() + std::min<std::size_t>(4, reply.size()));
        if (keepsTimes_ && command(c.get(), "MDTM " + onServer(path), &reply) && reply.size() >= 4)
            file.UnixTime = ParseFtpTime(reply.substr(4));
        giveBack(std::move(c));
        return file;
    }

    void MakeFolders(const std::string& folder) override
    {
        TConnection c = borrow();
        // A relative folder is built from the login folder: with login folder "/home/u/", an empty
        // url_.Folder and folder "img/icons", the loop creates "/home/u/img/" and then
        // "/home/u/img/icons/".
        std::string made = url_.Folder.empty() || url_.Folder.front() != '/' ? loginFolder_ : std::string();
        const std::string full = url_.Folder + folder;
        for (std::size_t start = 0; start < full.size();) {
            std::size_t end = full.find('/', start);
            if (end == std::string::npos)
                end = full.size();
            // Empty pieces, as from a doubled slash, add nothing.
            if (end > start) {
                made += full.substr(start, end - start) + "/";
                // One that is there already makes this fail: what counts is the upload after.
                FtpCreateDirectoryA(c.get(), made.c_str());
            }
            start = end + 1;
        }
        giveBack(std::move(c));
    }

    void Send(const std::string& localFile, const std::string& path) override
    {
        // exchange flips the flag just once, so only the first Send of this target creates the
        // folders of its path.
        if (!sentRoot_.exchange(true))
            MakeFolders(TargetFolderOf(path));
        TConnection c = borrow();
        if (!FtpPutFileA(c.get(), localFile.c_str(), onServer(path).c_str(), FTP_TRANSFER_TYPE_BINARY, 0))
            throw EBuildError(Where(path) + ": " + lastError());
        if (keepsTimes_)
            if (const auto time = ModificationUnixTime(localFile)) {
                if (!command(c.get(), "MFMT " + FtpTimeText(*time) + " " + onServer(path), nullptr))
                    throw EBuildError(Where(path) + ": the modification time cannot be set: " + lastReply());
            }
        giveBack(std::move(c));
    }

    void Rename(const std::string& from, const std::string& to) override
    {
        TConnection c = borrow();
        if (!FtpRenameFileA(c.get(), onServer(from).c_str(), onServer(to).c_str())) {
            const std::string why = lastError();
            // Look borrows connections of its own, so this one goes back to the pool first rather
            // than sitting idle.
            giveBack(std::move(c));
            // The delete-then-rename path is tried only when both files exist; otherwise the first
            // error is what is reported.
            if (!Look(from) || !Look(to))
                throw EBuildError(Where(to) + ": " + why);
            // This server does not rename over a file: the old one goes first.
            c = borrow();
            if (!FtpDeleteFileA(c.get(), onServer(to).c_str()) ||
                !FtpRenameFileA(c.get(), onServer(from).c_str(), onServer(to).c_str()))
                throw EBuildError(Where(to) + ": " + lastError());
        }
        giveBack(std::move(c));
    }

    void Delete(const std::string& path) override
    {
        TConnection c = borrow();
        const bool deleted = FtpDeleteFileA(c.get(), onServer(path).c_str()) != 0;
        const std::string why = deleted ? std::string() : lastError();
        giveBack(std::move(c));
        // A failed delete of a file that is no longer there counts as done.
        if (!deleted && Look(path))
            throw EBuildError(Where(path) + ": " + why);
    }

    bool RemoveEmptyFolder(const std::string& folder) override
    {
        TConnection c = borrow();
        // Any failure, such as a folder that still has entries, comes back as false instead of an
        // exception.
        const bool removed = FtpRemoveDirectoryA(c.get(), onServer(folder).c_str()) != 0;
        giveBack(std::move(c));
        return removed;
    }

    std::vector<std::string> Leftovers(const std::vector<std::string>& folders) override
    {
        std::vector<std::string> found;
        TConnection c = borrow();
        for (const std::string& folder : folders) {
            // An empty folder stands for the target's top folder, so the pattern becomes just "*"
            // below it.
            const std::string prefix = folder.empty() ? std::string() : folder + "/";
            WIN32_FIND_DATAA entry{};
            // WinINet allows one search at a time per FTP connection; the search handle closes at
            // the end of each pass, before the next folder's search starts.
            THandle find(FtpFindFirstFileA(c.get(), (onServer(prefix) + "*").c_str(), &entry, INTERNET_FLAG_RELOAD, 0));
            if (!find)
                continue;  // a folder the target does not have
            do {
                // Only plain files whose names count as temporary are reported, and only directly
                // inside each folder, not in subfolders.
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTemporaryName(TargetNameOf(entry.cFileName)))
                    found.push_back(prefix + TargetNameOf(entry.cFileName));
            } while (InternetFindNextFileA(find.get(), &entry));
        }
        giveBack(std::move(c));
        return found;
    }

    bool KeepsTimes() const override { return keepsTimes_; }

private:
    using TConnection = THandle;

    // With url_.Folder "site/" and path "a.html" this gives loginFolder_ + "site/a.html"; a result
    // that starts with '/' is already absolute and is used as is.
    std::string onServer(const std::string& path) const
    {
        const std::string full = url_.Folder + path;
        return !full.empty() && full.front() == '/' ? full : loginFolder_ + full;
    }

    // A command whose answer is 2xx (3xx for none here); reply gets the answer's text.
    static bool command(HINTERNET connection, const std::string& text, std::string* reply)
    {
        // A line break in a path would end the command and start another.
        if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw EBuildError("\"" + Printable(text) + "\": a path with a line break cannot go into an FTP command");
        // FtpCommandA is asked for no response data, but any data handle it still hands back is
        // closed so it does not hold the connection.
        HINTERNET data = nullptr;
        const BOOL sent = FtpCommandA(connection, FALSE, FTP_TRANSFER_TYPE_BINARY, text.c_str(), 0, &data);
        if (data)
            InternetCloseHandle(data);
        const std::string answer = lastReply();
        if (reply)
            *reply = answer;
        // The send must succeed and the reply code must be 2xx; a 3xx or an empty reply counts as
        // failure.
        return sent && !answer.empty() && answer[0] == '2';
    }

    TConnection borrow()
    {
        // An idle connection from an earlier operation is reused; only when the pool is empty is a
        // new one opened.
        if (auto idle = connections_.Take())
            return std::move(*idle);
        const std::string user = options_.Login.User.empty() ? "anonymous" : options_.Login.User;
        const std::string password = options_.Login.Password.value_or("");
        std::string host = url_.Host;
        // An IPv6 literal such as "[::1]" loses its brackets, as InternetConnectA wants the bare
        // address.
        if (host.size() > 2 && host.front() == '[')
            host = host.substr(1, host.size() - 2);
        // Passive mode has the client open each data connection itself.
        TConnection c(InternetConnectA(session_.get(), host.c_str(), static_cast<INTERNET_PORT>(url_.Port), user.c_str(),
                                       password.c_str(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
        if (!c) {
            const DWORD error = GetLastError();
            std::string why = lastError();
            // 530 is the FTP reply for a login that was not accepted.
            if (error == ERROR_INTERNET_LOGIN_FAILURE || why.find("530") != std::string::npos)
                why = "the server refused the login of " + user + " (a wrong user name or password?): " + why;
            throw EBuildError(DisplayUrl(url_) + ": " + why);
        }
        return c;
    }

    void giveBack(TConnection c) { connections_.Put(std::move(c)); }

    TTargetUrl url_;
    TNetworkOptions options_;
    // Declared before connections_, so the pooled connections are destroyed before the session
    // they were opened from.
    THandle session_;
    std::string loginFolder_;
    bool keepsTimes_ = false;
    std::atomic<bool> sentRoot_{false};
    THandlePool<TConnection> connections_;
};

}  // namespace

std::unique_ptr<IPublishTarget> OpenFtpTarget(const TTargetUrl& url, const TNetworkOptions& options)
{
    if (url.Scheme != TTargetScheme::Ftp)
        throw EBuildError(DisplayUrl(url) + ": " + url.SchemeText +
                          ":// targets are not supported yet on Windows (WinINet has no FTP over TLS); publish to an "
                          "sftp:// target or a folder (a mounted share).");
    return std::make_unique<TWinInetFtpTarget>(url, options);
}

}  // namespace tarnwick::net
