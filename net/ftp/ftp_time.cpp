// ftp_time.cpp -- calendar arithmetic only, so that no time zone and no C runtime's gmtime
// variant comes into it.
#include "net/ftp/ftp_time.h"

#include <chrono>
#include <cstdio>

namespace tarnwick::net {

std::string FtpTimeText(std::int64_t unixTime)
{
    using namespace std::chrono;
    // Floor division, so a time before 1970 falls on the day before: -1 gives (-1 - 86399) / 86400
    // = -1, and rest 86399 reads as 23:59:59.
    const std::int64_t days = (unixTime >= 0 ? unixTime : unixTime - 86399) / 86400;
    const std::int64_t rest = unixTime - days * 86400;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

std::optional<std::int64_t> ParseFtpTime(const std::string& text)
{
    // find_first_not_of gives npos when every byte is a digit, which passes; a non-digit among the
    // first fourteen bytes fails.
    if (text.size() < 14 || text.find_first_not_of("0123456789") < 14)
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) { return std::stoi(text.substr(at, length)); };
    using namespace std::chrono;
    const sys_days date{std::chrono::year(number(0, 4)) / number(4, 2) / number(6, 2)};
    // The days since 1970 of the civil date, times 86400, plus the hours, minutes and seconds read
    // from bytes 8 to 13.
    return date.time_since_epoch().count() * 86400LL + number(8, 2) * 3600 + number(10, 2) * 60 + number(12, 2);
}

}  // namespace tarnwick::net
