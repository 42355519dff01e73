// name_order_win32.cpp -- a Windows name (the ANSI code page, as the layer lists names) in
// UTF-16 for NTFS's order.
#include "win32_util.h"

#include <string>
#include <string_view>

namespace tarnwick {

std::u16string NameAsUtf16(std::string_view name)
{
    if (name.empty())
        return {};
    const int size = static_cast<int>(name.size());
    const int units = ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), units);
    return std::u16string(wide.begin(), wide.end());
}

}  // namespace tarnwick
