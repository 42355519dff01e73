// ftp_listing_test.cpp -- MLSD replies as servers send them, and lines that must be left out.
#include <gtest/gtest.h>

#include "net/ftp/ftp_listing.h"

namespace tarnwick::net {
namespace {

TEST(FtpListing, RegularFilesWithSizesAndTimes)
{
    std::string absurd;
    // Only three of these ten lines are kept. The current folder, the sub-folder, the link, the
    // overflowing or negative sizes, the line with no name after its facts and the line with no
    // facts at all are all left out. Fact names match in any case, and the last line counts
    // without a line end.
    const auto files = ParseMlsd(
        "type=cdir;sizd=4096;modify=20261213072636; .\r\n"
        "type=file;size=123;modify=20261213072636;UNIX.mode=0644; a b[1].zip\r\n"
        "Type=File;Size=7; no-time.zip\r\n"
        "type=dir;modify=20261213072636; sub\r\n"
        "type=OS.unix=slink:/etc;size=5; link\r\n"
        "type=file;size=99999999999999999999; huge\r\n"
        "type=file;size=-1; negative\r\n"
        "type=file;size=12;\r\n"
        "no facts at all\n"
        "type=file;size=4; last-without-line-end",
        &absurd);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(absurd, "huge") << "the first file whose size no file can have, for the target to refuse";
    EXPECT_EQ(files.at("a b[1].zip").Size, 123);
    EXPECT_EQ(files.at("a b[1].zip").UnixTime, 1797146796);
    EXPECT_EQ(files.at("no-time.zip").Size, 7);
    // Without a modify fact the file has no time.
    EXPECT_FALSE(files.at("no-time.zip").UnixTime);
    EXPECT_EQ(files.at("last-without-line-end").Size, 4);
}

}  // namespace
}  // namespace tarnwick::net
