// codepage_posix.cpp -- UTF-8 names converted to a Windows code page with iconv.
#include "codepage.h"

#include <cerrno>
#include <iconv.h>

namespace tarnwick {
namespace {

bool isAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// iconv's name of a Windows code page; 65001 is Windows' number for UTF-8.
std::string iconvName(int codePage) { return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage); }

// Owns one iconv descriptor: UTF-8 to the code page by default, or the other way when toCodePage
// is false. iconv_open reports failure as (iconv_t)-1, which ok() checks and the destructor leaves
// unclosed.
class Converter {
public:
    explicit Converter(int codePage, bool toCodePage = true)
        : cd_(toCodePage ? ::iconv_open(iconvName(codePage).c_str(), "UTF-8")
                         : ::iconv_open("UTF-8", iconvName(codePage).c_str()))
    {
    }
    ~Converter()
    {
        if (ok())
            ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

int DefaultListCodePage() { return 1252; }

// A non-positive number is rejected before any converter is opened; otherwise one is opened only
// to test the code page and is closed at the end of the expression.
bool CodePageSupported(int codePage) { return codePage > 0 && Converter(codePage).ok(); }

namespace {

std::optional<std::string> convert(const std::string& text, int codePage, bool toCodePage)
{
    // ASCII comes back without iconv, so it passes even for a code page iconv does not know.
    if (isAscii(text))
        return text;
    Converter conv(codePage, toCodePage);
    if (!conv.ok())
        return std::nullopt;
    // iconv needs writable pointers, hence the copy. Four output bytes per input byte plus slack
    // covers a UTF-8 result, since one input byte never turns into more than four.
    std::string in = text;
    std::string out(text.size() * 4 + 8, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // Without //TRANSLIT or //IGNORE, a character the code page lacks stops the conversion.
    if (::iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // Trims the buffer to what was written. For example, a two-byte UTF-8 character that the code
    // page holds in one byte leaves one byte.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::optional<std::string> ToCodePage(const std::string& text, int codePage) { return convert(text, codePage, true); }

// The file system's names are UTF-8 here, so this and CodePageToUtf8 are the same conversion.
std::optional<std::string> FromCodePage(const std::string& bytes, int codePage) { return convert(bytes, codePage, false); }

std::optional<std::string> CodePageToUtf8(const std::string& bytes, int codePage) { return convert(bytes, codePage, false); }

}  // namespace tarnwick
