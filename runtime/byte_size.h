// byte_size.h -- sizes as a user writes them on the command line.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// "4096", "512K", "512M", "2G" (or "2GB", "2GiB"; any case) as bytes, in powers of 1024;
// 0 for anything else or for a size that does not fit.
std::int64_t ParseByteSize(const std::string& text);

}  // namespace tarnwick
