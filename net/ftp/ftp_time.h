// ftp_time.h -- the times FTP's MDTM, MFMT and MLSD speak in: YYYYMMDDHHMMSS in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::net {

std::string FtpTimeText(std::int64_t unixTime);
// The seconds since 1970 that text names (a fraction after the seconds is left aside);
// nothing when it does not start with fourteen digits.
std::optional<std::int64_t> ParseFtpTime(const std::string& text);

}  // namespace tarnwick::net
