// fuzz_net.cpp -- what the network targets read from servers: SFTP replies, FTP listings and
// times, object storage's listings and errors. The first byte chooses which ("X" the object
// store's XML); the rest is the input.
//
// What must hold for any bytes: a parser answers (or refuses) without reading past its input;
// a names reply never gives more entries than allowed; an MLSD listing gives files with a name
// and a size no file can be below zero.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_common.h"
#include "net/ftp/ftp_listing.h"
#include "net/ftp/ftp_time.h"
#include "net/s3/s3_xml.h"
#include "net/sftp/sftp_packet.h"

using tarnwick::fuzz::Expect;

namespace {

void sftpReply(const std::string& body)
{
    namespace sftp = tarnwick::net::sftp;
    if (const auto version = sftp::ParseVersion(body))
        Expect(version->Extensions.size() <= 256, "more extensions than taken");
    sftp::ParseReplyId(body);
    if (const auto status = sftp::ParseStatus(body))
        Expect(status->Message.find_first_of("\r\n") == std::string::npos, "a status message with a line break");
    if (const auto handle = sftp::ParseHandle(body))
        Expect(handle->size() <= 256, "a handle longer than 256 bytes");
    if (const auto data = sftp::ParseData(body))
        Expect(data->size() < body.size(), "data longer than its reply");
    sftp::ParseAttrs(body);
    if (const auto names = sftp::ParseNames(body, 64))
        Expect(names->size() <= 64, "more names than allowed");
}

void mlsd(const std::string& body)
{
    for (const auto& [name, file] : tarnwick::net::ParseMlsd(body)) {
        Expect(!name.empty(), "a listed file without a name");
        Expect(file.Size >= 0, "a listed file of negative size");
    }
}

void s3Answer(const std::string& body)
{
    const tarnwick::net::TS3ListPage page = tarnwick::net::ParseS3ListPage(body);
    for (const auto& object : page.Objects) {
        Expect(object.Size >= 0, "a listed object of negative size");
        Expect(object.Key.size() <= body.size() * 4, "a key longer than its text can decode to");
    }
    Expect(!page.Truncated || body.find("true") != std::string::npos, "truncated without saying so");
    tarnwick::net::ParseS3Error(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 'X') {
        s3Answer(rest);
        return 0;
    }
    switch (data[0] % 3) {
    case 0:
        sftpReply(rest);
        break;
    case 1:
        mlsd(rest);
        break;
    default:
        tarnwick::net::ParseFtpTime(rest);
        break;
    }
    return 0;
}
