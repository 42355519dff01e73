// compare_win32.cpp -- AnsiCompareText with CompareStringA in the user's default locale,
// ignoring case.
#include "win32_util.h"

#include <climits>

#include "compare.h"

namespace tarnwick {

int AnsiCompareText(std::string_view a, std::string_view b)
{
    const auto length = [](std::string_view s) { return static_cast<int>(std::min<std::size_t>(s.size(), INT_MAX)); };
    const int r = ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), length(a), b.data(), length(b));
    return r == 0 ? a.compare(b) : r - CSTR_EQUAL;
}

}  // namespace tarnwick
