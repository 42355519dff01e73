// compression_mode.cpp -- the compression modes' names and the deflater each one uses.
#include "builder/build_state.h"

namespace tarnwick {

// Mode Standard, and any value outside the three named ones, falls through the switch to
// "standard".
const char* CompressionModeName(TCompressionMode mode)
{
    switch (mode) {
    case TCompressionMode::Fast:
        return "fast";
    case TCompressionMode::Smallest:
        return "smallest";
    case TCompressionMode::Standard:
        break;
    }
    return "standard";
}

// Names are compared exactly, case and spaces kept, so "Fast" or "fast " gives nullopt.
std::optional<TCompressionMode> CompressionModeNamed(const std::string& name)
{
    for (const TCompressionMode mode : {TCompressionMode::Standard, TCompressionMode::Fast, TCompressionMode::Smallest})
        if (name == CompressionModeName(mode))
            return mode;
    return std::nullopt;
}

// The 0 of Standard marks the zlib path, which CompressionModeDetail tests for.
int LibdeflateLevelFor(TCompressionMode mode)
{
    switch (mode) {
    case TCompressionMode::Fast:
        return 7;
    case TCompressionMode::Smallest:
        return 12;
    case TCompressionMode::Standard:
        break;
    }
    return 0;
}

std::string CompressionModeDetail(TCompressionMode mode)
{
    const int level = LibdeflateLevelFor(mode);
    // Smallest gives level 12 and so "libdeflate level 12"; Standard gives 0 and so "zlib level
    // 9".
    return level == 0 ? "zlib level 9" : "libdeflate level " + std::to_string(level);
}

}  // namespace tarnwick
