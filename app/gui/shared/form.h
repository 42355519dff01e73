// form.h -- what the two windows (Qt and Win32) share of TFrmMain beyond the Build command:
// its title and texts, how often a build lets the window paint, and the progress bar's rules.
#pragma once

#include <algorithm>
#include <cstdint>

#include "version.h"

namespace tarnwick::gui {

inline constexpr char kApplicationTitle[] = TARNWICK_APPLICATION_TITLE;
inline constexpr char kUnknownError[] = "Unknown error.";

// While a build runs, the window paints and answers the window system at most this often.
inline constexpr int kPumpIntervalMs = 25;

// The bar's position when its maximum changes: kept within the new range, as the bar on
// Windows does (Qt's would reset it).
struct TProgressRange {
    std::int32_t Minimum;
    std::int32_t Maximum;
    std::int32_t Position;
};
inline TProgressRange WithMaximum(std::int32_t minimum, std::int32_t position, std::int32_t maximum)
{
    const std::int32_t low = std::min(minimum, maximum);
    return {low, maximum, std::clamp(position, low, maximum)};
}
// A position set on the bar, clamped to its range as the bar does.
inline std::int32_t ClampedPosition(std::int32_t position, std::int32_t minimum, std::int32_t maximum)
{
    return std::clamp(position, minimum, std::max(minimum, maximum));
}

}  // namespace tarnwick::gui
