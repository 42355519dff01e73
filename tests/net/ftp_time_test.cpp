// ftp_time_test.cpp -- MDTM, MFMT and MLSD times, both ways.
#include <gtest/gtest.h>

#include "net/ftp/ftp_time.h"

namespace tarnwick::net {
namespace {

TEST(FtpTime, BothWaysInUtc)
{
    struct Case {
        std::int64_t Seconds;
        const char* Text;
    };
    // The cases cover the epoch, one second before it (a negative count) and a leap day, each
    // turned into text and back.
    for (const Case& c : {Case{0, "19700101000000"}, Case{1797146796, "20261213072636"}, Case{-1, "19691231235959"},
                          Case{951782400, "20000229000000"}}) {
        EXPECT_EQ(FtpTimeText(c.Seconds), c.Text);
        EXPECT_EQ(ParseFtpTime(c.Text), c.Seconds);
    }
    EXPECT_EQ(ParseFtpTime("20261213072636.250"), 1797146796) << "a fraction is left aside";
    // Empty text, a digit short, separators, or a non-digit first character each give no time.
    for (const char* text : {"", "2026121307263", "2026-12-13 07:26", "x0261213072636"})
        EXPECT_FALSE(ParseFtpTime(text)) << text;
}

}  // namespace
}  // namespace tarnwick::net
