// sftp_packet.h -- the packets of SFTP version 3 as bytes: requests built, replies taken apart.
// Every field read is checked against what the packet holds, so that a hostile or broken
// server can make a reply fail to parse but never make us read past it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::net::sftp {

enum TPacketType : std::uint8_t {
    kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kLstat = 7, kFstat = 8,
    kSetstat = 9, kFsetstat = 10, kOpendir = 11, kReaddir = 12, kRemove = 13, kMkdir = 14, kRmdir = 15,
    kRealpath = 16, kStat = 17, kRename = 18, kStatus = 101, kHandle = 102, kData = 103, kName = 104,
    kAttrs = 105, kExtended = 200, kExtendedReply = 201,
};

enum TStatusCode : std::uint32_t {
    kOk = 0, kEof = 1, kNoSuchFile = 2, kPermissionDenied = 3, kFailure = 4, kBadMessage = 5,
    kNoConnection = 6, kConnectionLost = 7, kOpUnsupported = 8,
};

enum TOpenFlags : std::uint32_t { kOpenRead = 1, kOpenWrite = 2, kOpenCreate = 8, kOpenTruncate = 0x10, kOpenExclusive = 0x20 };

// The longest packet taken from a server: OpenSSH's own limit, with room for a reply's framing.
inline constexpr std::uint32_t kMaxPacket = 256 * 1024 + 1024;

struct TAttrs {
    std::optional<std::uint64_t> Size;
    std::optional<std::uint32_t> Permissions;  // the file's kind in its upper bits (S_IFMT)
    std::optional<std::uint32_t> AccessTime;   // seconds since 1970, UTC
    std::optional<std::uint32_t> ModifyTime;

    bool IsFile() const { return Permissions && (*Permissions & 0170000) == 0100000; }
    bool IsFolder() const { return Permissions && (*Permissions & 0170000) == 0040000; }
};

// A request, built field by field; Packet() frames it with its length.
class TRequest {
public:
    TRequest(TPacketType type, std::uint32_t id);
    explicit TRequest(TPacketType type);  // kInit carries no id
    TRequest& U32(std::uint32_t value);
    TRequest& U64(std::uint64_t value);
    TRequest& String(std::string_view text);
    TRequest& Attrs(const TAttrs& attrs);
    std::string Packet() const;

private:
    std::string body_;
};

// One reply's body (the bytes after its length), read field by field; a read past its end makes
// Ok() false and gives zeros, so that a caller checks once at the end.
class TReply {
public:
    explicit TReply(std::string_view body) : body_(body) {}
    std::uint8_t Type();
    std::uint32_t U32();
    std::uint64_t U64();
    std::string_view String();
    TAttrs Attrs();
    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ == body_.size(); }

private:
    bool take(std::size_t count);
    std::string_view body_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct TStatus {
    std::uint32_t Code = kOk;
    std::string Message;  // the server's words, printable
};

struct TNameEntry {
    std::string Name;
    TAttrs Attrs;
};

// The parts of the replies the client acts on; nothing when the body is not such a reply.
struct TVersion {
    std::uint32_t Version = 0;
    std::vector<std::pair<std::string, std::string>> Extensions;
};
std::optional<TVersion> ParseVersion(std::string_view body);
// The id that a reply answers (every reply but kVersion starts with one).
std::optional<std::uint32_t> ParseReplyId(std::string_view body);
std::optional<TStatus> ParseStatus(std::string_view body);
std::optional<std::string> ParseHandle(std::string_view body);
std::optional<std::string> ParseData(std::string_view body);
std::optional<TAttrs> ParseAttrs(std::string_view body);
// A kName reply's entries; at most maxEntries are taken, a larger count is a broken reply.
std::optional<std::vector<TNameEntry>> ParseNames(std::string_view body, std::uint32_t maxEntries);

// The status in words for messages: "no such file", "permission denied", ... with the server's
// own message after it when it says more.
std::string StatusText(const TStatus& status);

}  // namespace tarnwick::net::sftp
