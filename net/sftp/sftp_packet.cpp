// sftp_packet.cpp -- SFTP version 3's encoding: big-endian integers, strings with a 32-bit
// length, attributes led by a mask of the fields present.
#include "net/sftp/sftp_packet.h"

#include "runtime/printable.h"

namespace tarnwick::net::sftp {
namespace {

// Bit values of the attribute mask. Attrs() on a request only ever sets size, permissions and
// times. When a reply is read, owner and extended fields are read past and their values dropped.
enum TAttrFlags : std::uint32_t { kHasSize = 1, kHasOwner = 2, kHasPermissions = 4, kHasTimes = 8, kHasExtended = 0x80000000u };

// Appends the value as four bytes, most significant first: 0x01020304 becomes the bytes 01 02 03
// 04.
void putU32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

// Every request but kInit starts with its type byte and then an id. The reply carries the same id
// back, which is how replies are matched to requests.
TRequest::TRequest(TPacketType type, std::uint32_t id)
{
    body_ += static_cast<char>(type);
    putU32(body_, id);
}

TRequest::TRequest(TPacketType type) { body_ += static_cast<char>(type); }

TRequest& TRequest::U32(std::uint32_t value)
{
    putU32(body_, value);
    return *this;
}

// The upper 32 bits go first, so 0x0000000100000002 becomes 00 00 00 01 00 00 00 02, keeping the
// whole value big-endian.
TRequest& TRequest::U64(std::uint64_t value)
{
    putU32(body_, static_cast<std::uint32_t>(value >> 32));
    putU32(body_, static_cast<std::uint32_t>(value));
    return *this;
}

// The length prefix counts bytes, not characters: a 5-byte view is written as 00 00 00 05 followed
// by the 5 bytes.
TRequest& TRequest::String(std::string_view text)
{
    putU32(body_, static_cast<std::uint32_t>(text.size()));
    body_.append(text);
    return *this;
}

// A field is set in the mask and written only if it is present. The order is fixed: size, then
// permissions, then times. An empty TAttrs writes only a zero mask.
TRequest& TRequest::Attrs(const TAttrs& attrs)
{
    std::uint32_t flags = 0;
    if (attrs.Size)
        flags |= kHasSize;
    if (attrs.Permissions)
        flags |= kHasPermissions;
    if (attrs.ModifyTime)
        flags |= kHasTimes;
    U32(flags);
    if (attrs.Size)
        U64(*attrs.Size);
    if (attrs.Permissions)
        U32(*attrs.Permissions);
    if (attrs.ModifyTime) {
        // The protocol sends access and modify times as a pair. A missing access time is given the
        // modify time, so the pair is never half set.
        U32(attrs.AccessTime.value_or(*attrs.ModifyTime));
        U32(*attrs.ModifyTime);
    }
    return *this;
}

// The length counts the type byte and everything after it, but not the four length bytes
// themselves.
std::string TRequest::Packet() const
{
    std::string packet;
    packet.reserve(body_.size() + 4);
    putU32(packet, static_cast<std::uint32_t>(body_.size()));
    return packet + body_;
}

bool TReply::take(std::size_t count)
{
    // Checks that count bytes remain without moving at_. Once one read fails, ok_ stays false and
    // every later read fails too. The subtraction cannot wrap, because at_ only advances after a
    // successful take.
    if (!ok_ || body_.size() - at_ < count) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t TReply::Type()
{
    if (!take(1))
        return 0;
    return static_cast<std::uint8_t>(body_[at_++]);
}

std::uint32_t TReply::U32()
{
    if (!take(4))
        return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(body_[at_++]);
    return value;
}

std::uint64_t TReply::U64()
{
    // The first half is stored before the second U32() is called. The order of the two reads must
    // not depend on how operands in one expression are evaluated.
    const std::uint64_t high = U32();
    return (high << 32) | U32();
}

std::string_view TReply::String()
{
    const std::uint32_t size = U32();
    // If the length itself could not be read, size is 0 and ok_ is already false. take(0) then
    // fails, and an empty view is returned.
    if (!take(size))
        return {};
    const std::string_view text = body_.substr(at_, size);
    at_ += size;
    return text;
}

TAttrs TReply::Attrs()
{
    TAttrs attrs;
    const std::uint32_t flags = U32();
    if (flags & kHasSize)
        attrs.Size = U64();
    if (flags & kHasOwner) {
        // The owner's two ids are read only to step past them.
        U32();
        U32();
    }
    if (flags & kHasPermissions)
        attrs.Permissions = U32();
    if (flags & kHasTimes) {
        attrs.AccessTime = U32();
        attrs.ModifyTime = U32();
    }
    if (flags & kHasExtended) {
        // Each pair holds two strings of at least four bytes: a count beyond what the packet can
        // hold ends the loop at the first read past its end.
        for (std::uint32_t count = U32(); count > 0 && ok_; --count) {
            String();
            String();
        }
    }
    return attrs;
}

std::optional<TVersion> ParseVersion(std::string_view body)
{
    TReply reply(body);
    if (reply.Type() != kVersion)
        return std::nullopt;
    TVersion version{reply.U32(), {}};
    // Reads name and data pairs until the body ends. At most 256 are kept; once that many are
    // held, any bytes left are ignored and the greeting still parses.
    while (reply.Ok() && !reply.AtEnd() && version.Extensions.size() < 256) {
        const std::string_view name = reply.String();
        const std::string_view data = reply.String();
        if (reply.Ok())
            version.Extensions.emplace_back(std::string(name), std::string(data));
    }
    if (!reply.Ok())
        return std::nullopt;
    return version;
}

std::optional<std::uint32_t> ParseReplyId(std::string_view body)
{
    TReply reply(body);
    // The type byte is read only to step past it; the type itself is not checked here.
    reply.Type();
    const std::uint32_t id = reply.U32();
    return reply.Ok() ? std::optional(id) : std::nullopt;
}

std::optional<TStatus> ParseStatus(std::string_view body)
{
    TReply reply(body);
    if (reply.Type() != kStatus)
        return std::nullopt;
    // Skips the request id; ParseReplyId is what matches replies to requests.
    reply.U32();
    TStatus status{reply.U32(), {}};
    if (!reply.Ok())
        return std::nullopt;
    // Servers of version 3 may leave out the message and the language.
    if (!reply.AtEnd()) {
        // Keeps at most the first 512 bytes of the message, made printable. If the message is cut
        // short, the status is still returned, just without it.
        const std::string_view message = reply.String();
        if (reply.Ok())
            status.Message = Printable(std::string(message.substr(0, 512)));
    }
    return status;
}

std::optional<std::string> ParseHandle(std::string_view body)
{
    TReply reply(body);
    if (reply.Type() != kHandle)
        return std::nullopt;
    reply.U32();
    const std::string_view handle = reply.String();
    // Handles are at most 256 bytes long.
    if (!reply.Ok() || handle.size() > 256)
        return std::nullopt;
    return std::string(handle);
}

std::optional<std::string> ParseData(std::string_view body)
{
    TReply reply(body);
    if (reply.Type() != kData)
        return std::nullopt;
    reply.U32();
    const std::string_view data = reply.String();
    if (!reply.Ok())
        return std::nullopt;
    return std::string(data);
}

std::optional<TAttrs> ParseAttrs(std::string_view body)
{
    TReply reply(body);
    if (reply.Type() != kAttrs)
        return std::nullopt;
    reply.U32();
    const TAttrs attrs = reply.Attrs();
    if (!reply.Ok())
        return std::nullopt;
    return attrs;
}

std::optional<std::vector<TNameEntry>> ParseNames(std::string_view body, std::uint32_t maxEntries)
{
    TReply reply(body);
    if (reply.Type() != kName)
        return std::nullopt;
    reply.U32();
    const std::uint32_t count = reply.U32();
    // The count is checked against maxEntries before any entry is read, so a huge claimed count is
    // refused before the loop runs.
    if (!reply.Ok() || count > maxEntries)
        return std::nullopt;
    std::vector<TNameEntry> entries;
    for (std::uint32_t i = 0; i < count && reply.Ok(); ++i) {
        const std::string_view name = reply.String();
        reply.String();  // the long name, "ls -l" style: not for programs to read
        const TAttrs attrs = reply.Attrs();
        if (reply.Ok())
            entries.push_back({std::string(name), attrs});
    }
    if (!reply.Ok())
        return std::nullopt;
    return entries;
}

std::string StatusText(const TStatus& status)
{
    static const char* const words[] = {"done", "end of file", "no such file or folder", "permission denied", "failure",
                                        "bad message", "no connection", "connection lost", "not supported by the server"};
    // Codes beyond the table's nine words are shown by number, e.g. code 42 gives "status 42".
    std::string text = status.Code < sizeof words / sizeof *words ? words[status.Code]
                                                                   : "status " + std::to_string(status.Code);
    // The server's message is added only when it differs from the word already chosen: code 2 with
    // "No such file" gives "no such file or folder (No such file)".
    if (!status.Message.empty() && status.Message != text)
        text += " (" + status.Message + ")";
    return text;
}

}  // namespace tarnwick::net::sftp
