// datetime.cpp -- conversions between local date-times, DOS date-times and POSIX time.
#include "datetime.h"

#include <chrono>

#include "errors.h"

namespace tarnwick {
namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12. IsValidDosDateTime checks the month range before this call, through &&.
int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

// The layout, from the low bits: 5 bits of seconds/2, 6 of minute, 5 of hour, 5 of day, 4 of month
// and 7 of years since 1980. seconds2 below 30 allows up to 58 seconds. The day is checked against
// the real month, so 29 February 2100 fails because 2100 is not a leap year.
bool IsValidDosDateTime(std::uint32_t dos)
{
    const int seconds2 = dos & 0x1F;
    const int minute = (dos >> 5) & 0x3F;
    const int hour = (dos >> 11) & 0x1F;
    const int day = (dos >> 16) & 0x1F;
    const int month = (dos >> 21) & 0x0F;
    const int year = static_cast<int>((dos >> 25) & 0x7F) + 1980;
    return seconds2 < 30 && minute < 60 && hour < 24 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

TDateTime DosDateTimeToDateTime(std::uint32_t dos)
{
    if (!IsValidDosDateTime(dos))
        throw EConvertError("Date et heure incorrectes");
    TDateTime t;
    t.Second = static_cast<int>(dos & 0x1F) * 2;
    t.Minute = (dos >> 5) & 0x3F;
    t.Hour = (dos >> 11) & 0x1F;
    t.Day = (dos >> 16) & 0x1F;
    t.Month = (dos >> 21) & 0x0F;
    t.Year = static_cast<int>((dos >> 25) & 0x7F) + 1980;
    t.Millisecond = 0;
    return t;
}

std::uint32_t DateTimeToDosDateTime(const TDateTime& value)
{
    // Years outside 1980 to 2107, which 7 bits cannot hold, clamp to the first or the last DOS
    // time (2107-12-31 23:59:58). Other fields are taken as they are, with seconds halved, so 45
    // seconds is stored as 22 and reads back as 44.
    if (value.Year < 1980)
        return (1u << 16) | (1u << 21);  // 1980-01-01 00:00:00
    if (value.Year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (static_cast<std::uint32_t>(value.Year - 1980) << 25) |
           (static_cast<std::uint32_t>(value.Month) << 21) | (static_cast<std::uint32_t>(value.Day) << 16) |
           (static_cast<std::uint32_t>(value.Hour) << 11) | (static_cast<std::uint32_t>(value.Minute) << 5) |
           static_cast<std::uint32_t>(value.Second / 2);
}

TDateTime UnixTimeToLocal(std::int64_t seconds, int nanoseconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
#ifdef _WIN32
    if (::localtime_s(&tm, &t) != 0)
#else
    if (::localtime_r(&t, &tm) == nullptr)
#endif
        return TDateTime{1980, 1, 1, 0, 0, 0, 0};
    // A leap second (tm_sec 60) is held at 59, and nanoseconds become milliseconds by truncation.
    return TDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec > 59 ? 59 : tm.tm_sec, nanoseconds / 1000000};
}

TDateTime Now()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return UnixTimeToLocal(ns / 1000000000, static_cast<int>(ns % 1000000000));
}

}  // namespace tarnwick
