// url.cpp -- percent-encoding and URLs shown without their login.
#include "net/url.h"

#include <algorithm>
#include <cctype>

#include "runtime/printable.h"

namespace tarnwick::net {
namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where "://" ends when text starts with a scheme (a letter, then letters, digits, "+", "-", ".").
std::size_t authorityStart(const std::string& text)
{
    const std::size_t mark = text.find("://");
    if (mark == std::string::npos || mark == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::string::npos;
    for (std::size_t i = 0; i < mark; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::string::npos;
    }
    return mark + 3;
}

}  // namespace

std::string PercentEncoded(const std::string& text, bool keepSlashes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || (keepSlashes && c == '/')) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> PercentDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string ShownUrl(const std::string& text)
{
    if (const std::size_t start = authorityStart(text); start != std::string::npos) {
        const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
        std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        if (at == std::string::npos || at < start) {
            // A password may hold "/" itself: a ":" in the authority that no port follows starts
            // one, which runs to the last "@" before a query or fragment.
            const std::size_t colon = text.find(':', start);
            const bool port = colon < end && text.find_first_not_of("0123456789", colon + 1) >= end;
            const std::size_t tail = std::min(text.find_first_of("?#", start), text.size());
            at = text.rfind('@', tail == 0 ? 0 : tail - 1);
            if (colon >= end || port || text[start] == '[' || at == std::string::npos || at < colon)
                return Printable(text);
        }
        return Printable(text.substr(0, start) + text.substr(at + 1));
    }
    // Not a URL: a login may still stand before an "@" ("user:password@host:/path", a scheme
    // with a slash too few). What precedes the last "@" that has a ":" before it is left out.
    const std::size_t at = text.rfind('@');
    if (at != std::string::npos && text.find(':') < at)
        return Printable(text.substr(at + 1));
    return Printable(text);
}

}  // namespace tarnwick::net
