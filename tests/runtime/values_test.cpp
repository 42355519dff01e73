// Date-times, checked counters, case-insensitive comparison and string lists.
#include <limits>

#include "runtime/checked.h"
#include "runtime/compare.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/stringlist.h"
#include "support/test_support.h"

using namespace tarnwick;

namespace {
// Packs a date and time into the 32-bit DOS layout without using the code under test: years since
// 1980 from bit 25, month from bit 21, day from bit 16, hour from bit 11, minute from bit 5, and
// halved seconds in the low five bits. s2 is already the halved value.
std::uint32_t dos(int y, int mo, int d, int h, int mi, int s2)
{
    // Worked example: dos(1980, 1, 1, 0, 0, 0) is (1 << 21) | (1 << 16) = 0x00210000, the same
    // value the round-trip test expects from the conversion itself.
    return (static_cast<std::uint32_t>(y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | s2;
}
}  // namespace

TEST(DosDateTime, ValidValuesRoundTrip)
{
    // The four values cover the first and last representable years (2107 is 1980 + 127, the
    // largest seven-bit offset), a leap day and the last even second of a day. Each has even
    // seconds and no milliseconds, so the round trip must be exact.
    for (const TDateTime& t : {TDateTime{1980, 1, 1, 0, 0, 0, 0}, TDateTime{2026, 12, 11, 23, 59, 58, 0},
                               TDateTime{2024, 2, 29, 12, 30, 10, 0}, TDateTime{2107, 12, 31, 23, 59, 58, 0}}) {
        EXPECT_EQ(DosDateTimeToDateTime(DateTimeToDosDateTime(t)), t);
    }
    // Two-second resolution: odd seconds and milliseconds are dropped.
    EXPECT_EQ(DosDateTimeToDateTime(DateTimeToDosDateTime({2020, 5, 6, 7, 8, 9, 999})),
              (TDateTime{2020, 5, 6, 7, 8, 8, 0}));
    EXPECT_EQ(DateTimeToDosDateTime({1980, 1, 1, 0, 0, 0, 0}), 0x00210000u);
}

TEST(DosDateTime, InvalidValuesAreRejected)
{
    const std::uint32_t invalid[] = {
        0,                          // month 0 and day 0
        dos(2020, 0, 10, 1, 1, 1),  // month 0
        dos(2020, 13, 10, 1, 1, 1), // month 13
        dos(2020, 5, 0, 1, 1, 1),   // day 0
        dos(2021, 4, 31, 1, 1, 1),  // 31 April
        dos(2021, 2, 29, 1, 1, 1),  // 29 February of a common year
        dos(2020, 5, 5, 24, 1, 1),  // hour 24
        dos(2020, 5, 5, 1, 60, 1),  // minute 60
        dos(2020, 5, 5, 1, 1, 30),  // seconds field 30
    };
    // Every invalid value must fail both ways: the predicate answers false, and the conversion
    // throws instead of producing a date.
    for (std::uint32_t v : invalid) {
        EXPECT_FALSE(IsValidDosDateTime(v)) << std::hex << v;
        EXPECT_THROW(DosDateTimeToDateTime(v), EConvertError) << std::hex << v;
    }
    // The valid counterpart of the rejected cases: the leap day of 2020, the largest hour and
    // minute, and seconds field 29, which is 58 seconds.
    EXPECT_TRUE(IsValidDosDateTime(dos(2020, 2, 29, 23, 59, 29)));
}

TEST(DosDateTime, YearsOutsideTheRangeGiveTheNearestValidValue)
{
    const std::uint32_t early = DateTimeToDosDateTime({1970, 6, 1, 10, 0, 0, 0});
    const std::uint32_t late = DateTimeToDosDateTime({2200, 1, 1, 0, 0, 0, 0});
    // The clamp replaces the whole value, not only the year: June 1970 at 10:00 becomes midnight
    // on 1 January 1980.
    EXPECT_EQ(DosDateTimeToDateTime(early), (TDateTime{1980, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(DosDateTimeToDateTime(late), (TDateTime{2107, 12, 31, 23, 59, 58, 0}));
}

TEST(CheckedArithmetic, OverflowRaises)
{
    std::int32_t counter = std::numeric_limits<std::int32_t>::max() - 1;
    CheckedIncrement(counter);
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
    EXPECT_THROW_MSG(CheckedIncrement(counter), EIntOverflow, "Débordement d'entier");
    // A failed increment leaves the counter at its old value instead of wrapping it to the
    // minimum.
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
    EXPECT_THROW(CheckedSub(std::numeric_limits<std::int32_t>::min(), 1), EIntOverflow);
    EXPECT_EQ(CheckedAdd(-5, 3), -2);
}

TEST(Compare, CaseInsensitiveInTheUsersLocale)
{
    EXPECT_TRUE(AnsiSameText("Data/Map.DAT", "data/map.dat"));
    // Equal prefixes are not enough: a shorter string differs.
    EXPECT_FALSE(AnsiSameText("a.dat", "a.da"));
    // Byte order alone would put "apple" after "Banana" ('a' is 0x61, 'B' is 0x42), so the
    // negative result shows that case is folded before comparing.
    EXPECT_LT(AnsiCompareText("apple", "Banana"), 0);
    EXPECT_GT(AnsiCompareText("b", "A"), 0);
#ifdef _WIN32
    // CompareStringA reads the ANSI code page (1252 here): accented letters fold too.
    EXPECT_TRUE(AnsiSameText("\xC9t\xE9.txt", "\xE9T\xC9.TXT"));  // Été / éTÉ
    // Folding covers case only: an accented letter does not match its plain letter.
    EXPECT_FALSE(AnsiSameText("\xE9", "e"));
#else
    // The tests run in a UTF-8 locale: accented letters fold too.
    EXPECT_TRUE(AnsiSameText("\xC3\x89t\xC3\xA9.txt", "\xC3\xA9T\xC3\x89.TXT"));  // Été / éTÉ
    // As on Windows, folding covers case only and never strips accents.
    EXPECT_FALSE(AnsiSameText("\xC3\xA9", "e"));
#endif
    // Bytes the locale cannot decode must not collapse into one shared unknown character.
    EXPECT_FALSE(AnsiSameText("\xFF", "\xFE"));  // bytes the locale cannot decode still compare
    EXPECT_TRUE(AnsiSameText("\xFF", "\xFF"));
}

TEST(StringList, SplitsAtEveryLineBreakAndStopsAtZero)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Carriage return, line feed and the pair CR LF each end one line. Two lone carriage returns
    // are two breaks with an empty line between them. A break at the very end adds no empty line,
    // and a zero byte ends the text.
    const Case cases[] = {
        {"abc", {"abc"}},
        {"abc\r\n", {"abc"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {std::string("ab\0cd", 5), {"ab"}},
        {"", {}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetText(c.text);
        // The text is printed in hex on failure because the cases hold control characters and a
        // zero byte.
        EXPECT_EQ(list.Lines(), c.lines) << test::Hex(c.text);
    }
    TStringList list{"abcd", ""};
    // Text puts CR LF after every line, including the last and empty one, so two lines give two
    // line breaks.
    EXPECT_EQ(list.Text(), "abcd\r\n\r\n");
    EXPECT_EQ(TStringList{}.Text(), "");
    // With two lines, index 2 is one past the end, and the message carries the index.
    EXPECT_THROW_MSG(list[2], EListError, "Index de liste hors limites (2)");
}
