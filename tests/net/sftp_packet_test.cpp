// sftp_packet_test.cpp -- SFTP's replies taken apart: well-formed ones as OpenSSH's server
// sends them, and broken ones, which must fail to parse rather than be read past their end.
#include <gtest/gtest.h>

#include "net/sftp/sftp_packet.h"
#include "support/test_support.h"

namespace tarnwick::net::sftp {
namespace {

using test::FromHex;

TEST(SftpPacket, RequestsAreFramedWithTheirLength)
{
    // The length prefix counts what follows it: 5 is the type byte plus the four bytes of U32(3).
    EXPECT_EQ(test::Hex(TRequest(kInit).U32(3).Packet()), test::Hex(FromHex("00000005 01 00000003")));
    TAttrs times;
    times.ModifyTime = 0x11223344;
    // 0x16 = 22 bytes: type 1, request id 4, the string's length 4 and its one byte, then the
    // attributes as a flags word and the time written twice (4 + 8).
    EXPECT_EQ(test::Hex(TRequest(kFsetstat, 7).String("h").Attrs(times).Packet()),
              test::Hex(FromHex("00000016 0a 00000007 00000001 68 00000008 11223344 11223344")));
}

TEST(SftpPacket, RepliesAsTheServerSendsThem)
{
    // The extension name's length 0x18 is the 24 characters of the name, followed by a one-byte
    // value.
    const auto version = ParseVersion(FromHex("02 00000003 00000018") + "posix-rename@openssh.com" + FromHex("00000001") + "1");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Version, 3u);
    ASSERT_EQ(version->Extensions.size(), 1u);
    EXPECT_EQ(version->Extensions[0].first, "posix-rename@openssh.com");

    // The fields are type, request id, code 2, the 12-byte message and an empty language tag.
    const auto status = ParseStatus(FromHex("65 00000009 00000002 0000000c") + "No such file" + FromHex("00000000"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Code, kNoSuchFile);
    // StatusText puts a fixed phrase for the code first and the server's own message in
    // parentheses after it.
    EXPECT_EQ(StatusText(*status), "no such file or folder (No such file)");
    // Version 3 servers may leave the message out.
    EXPECT_EQ(ParseStatus(FromHex("65 00000009 00000000"))->Code, kOk);

    // size, uid/gid, permissions (a regular file), times, one extended pair.
    const std::string attrs = FromHex("8000000f 0000000000001000 000003e8 000003e8 000081a4 5f000000 60000000 00000001"
                                      "00000001 61 00000001 62");
    const auto parsed = ParseAttrs(FromHex("69 00000004") + attrs);
    ASSERT_TRUE(parsed);
    // The 64-bit size field 0x1000 gives 4096.
    EXPECT_EQ(parsed->Size, 4096u);
    EXPECT_TRUE(parsed->IsFile());
    EXPECT_EQ(parsed->ModifyTime, 0x60000000u);

    // The first entry is "a[b" with the full attributes; the second is "." with a zero flags word,
    // so it carries no size. 100 is above the count of 2.
    const auto names = ParseNames(FromHex("68 00000005 00000002 00000003") + "a[b" + FromHex("00000000") + attrs +
                                      FromHex("00000001") + "." + FromHex("00000000 00000000"),
                                  100);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[0].Name, "a[b");
    EXPECT_EQ((*names)[0].Attrs.Size, 4096u);
    EXPECT_FALSE((*names)[1].Attrs.Size);
}

TEST(SftpPacket, BrokenRepliesDoNotParse)
{
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"a status cut in its code", FromHex("65 00000009 0000")},
        {"a string longer than the packet", FromHex("66 00000001 ffffffff 41")},
        {"a handle longer than 256 bytes", FromHex("66 00000001 00000101") + std::string(257, 'h')},
        {"attributes cut in the size", FromHex("69 00000001 00000001 0000")},
        {"an extended count beyond the packet", FromHex("69 00000001 80000000 7fffffff")},
        {"more names than allowed", FromHex("68 00000001 00010000")},
        {"a name count beyond the entries", FromHex("68 00000001 00000002 00000001 61 00000000 00000000")},
        {"a reply type SFTP does not have", FromHex("6a 00000001 00000000")},
    };
    // Each body goes to all five parsers, and every one must reject it, whatever reply type the
    // body carries.
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseStatus(c.body)) << c.what;
        EXPECT_FALSE(ParseHandle(c.body)) << c.what;
        EXPECT_FALSE(ParseAttrs(c.body)) << c.what;
        EXPECT_FALSE(ParseNames(c.body, 1000)) << c.what;
        EXPECT_FALSE(ParseData(c.body)) << c.what;
    }
    // The extension name claims 5 bytes but only one follows.
    EXPECT_FALSE(ParseVersion(FromHex("02 00000003 00000005 61")));
}

TEST(SftpPacket, ServerTextIsShownPrintable)
{
    const auto status = ParseStatus(FromHex("65 00000001 00000004 00000005") + "a\r\nb\x1b" + FromHex("00000000"));
    ASSERT_TRUE(status);
    // Carriage return and newline become backslash escapes, and ESC becomes \x1B, so server text
    // cannot act on a terminal.
    EXPECT_EQ(status->Message, "a\\r\\nb\\x1B");
}

}  // namespace
}  // namespace tarnwick::net::sftp
