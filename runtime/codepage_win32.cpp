// codepage_win32.cpp -- names of the ANSI code page, converted to another code page through
// UTF-16 when one is asked for.
#include "win32_util.h"

#include "codepage.h"

namespace tarnwick {

int DefaultListCodePage() { return static_cast<int>(::GetACP()); }

bool CodePageSupported(int codePage) { return codePage > 0 && ::IsValidCodePage(static_cast<UINT>(codePage)); }

namespace {

// bytes of one code page in another, through UTF-16; nothing when a character does not
// convert (no best-fit substitutes).
std::optional<std::string> recode(const std::string& bytes, UINT from, UINT to)
{
    if (bytes.empty())
        return bytes;
    const int n = static_cast<int>(bytes.size());
    std::wstring wide(bytes.size(), L'\0');
    const int w = ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, bytes.data(), n, wide.data(), n);
    if (w <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(w) * 4, '\0');
    BOOL lost = FALSE;
    const bool utf8 = to == CP_UTF8;
    const int m = ::WideCharToMultiByte(to, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(), w, out.data(),
                                        static_cast<int>(out.size()), nullptr, utf8 ? nullptr : &lost);
    if (m <= 0 || lost)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(m));
    return out;
}

}  // namespace

std::optional<std::string> ToCodePage(const std::string& text, int codePage)
{
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || codePage == DefaultListCodePage())
        return text;
    if (!CodePageSupported(codePage))
        return std::nullopt;
    return recode(text, CP_ACP, static_cast<UINT>(codePage));
}

std::optional<std::string> FromCodePage(const std::string& bytes, int codePage)
{
    if (codePage == DefaultListCodePage())
        return bytes;
    return recode(bytes, static_cast<UINT>(codePage), CP_ACP);
}

std::optional<std::string> CodePageToUtf8(const std::string& bytes, int codePage)
{
    return recode(bytes, static_cast<UINT>(codePage), CP_UTF8);
}

}  // namespace tarnwick
