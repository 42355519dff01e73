// s3_xml.cpp -- tags by name, in order, within a bounded text.
#include "net/s3/s3_xml.h"

#include <algorithm>
#include <cstdlib>

namespace tarnwick::net {
namespace {

// The text of each <tag>...</tag> in xml from..to, in order.
std::vector<std::string> elements(const std::string& xml, const std::string& tag, std::size_t from = 0,
                                  std::size_t to = std::string::npos)
{
    std::vector<std::string> found;
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    if (to == std::string::npos)
        to = xml.size();
    // Each search resumes just past the previous closing tag, so "<a>1</a><a>2</a>" with tag "a"
    // yields {"1","2"}; a nested tag of the same name ends its outer one early.
    for (std::size_t at = xml.find(open, from); at != std::string::npos && at < to; at = xml.find(open, at)) {
        const std::size_t start = at + open.size();
        const std::size_t end = xml.find(close, start);
        // An opening tag whose closing tag is missing or runs past the bound ends the scan, so a
        // truncated body yields only the elements that were whole.
        if (end == std::string::npos || end > to)
            break;
        found.push_back(xml.substr(start, end - start));
        at = end + close.size();
    }
    return found;
}

// Returns the decoded text of the first match only, so a missing tag and an empty one both read as
// "".
std::string first(const std::string& xml, const std::string& tag)
{
    const auto all = elements(xml, tag);
    return all.empty() ? std::string() : XmlDecoded(all.front());
}

// Encodes a code point as one to four UTF-8 bytes; 0xE9 becomes 0xC3 (0xC0|3) then 0xA9
// (0x80|0x29), and a value of 0x110000 or more appends nothing.
void appendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string XmlDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        // An ampersand with no semicolon within the next ten characters is kept as a plain
        // character rather than read as an entity.
        if (semicolon == std::string::npos || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        const std::string entity = text.substr(i + 1, semicolon - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            // "&#x41;" is read as hex from "41" and gives 65, 'A'; "&#65;" is read as decimal to
            // the same value.
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            char* end = nullptr;
            const unsigned long code = std::strtoul(entity.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
            // A numeric entity with any stray character after its digits is dropped whole: nothing
            // is appended for it.
            if (end && *end == '\0')
                appendUtf8(out, code);
        } else {
            // An unknown named entity is kept as written, with its ampersand and semicolon.
            out += text.substr(i, semicolon - i + 1);
        }
        // The loop's increment then moves past the semicolon.
        i = semicolon;
    }
    return out;
}

TS3ListPage ParseS3ListPage(const std::string& xml)
{
    TS3ListPage page;
    for (const std::string& contents : elements(xml, "Contents")) {
        TS3Object object;
        object.Key = first(contents, "Key");
        // A size no object can have reads as none: what arrived is then never taken as whole.
        object.Size = std::max<long long>(0, std::strtoll(first(contents, "Size").c_str(), nullptr, 10));
        object.ETag = first(contents, "ETag");
        // The list wraps each ETag in double quotes; they are stripped only when both ends carry
        // one, so "\"abc\"" becomes abc.
        if (object.ETag.size() >= 2 && object.ETag.front() == '"' && object.ETag.back() == '"')
            object.ETag = object.ETag.substr(1, object.ETag.size() - 2);
        page.Objects.push_back(std::move(object));
    }
    for (const std::string& prefixes : elements(xml, "CommonPrefixes"))
        page.Prefixes.push_back(first(prefixes, "Prefix"));
    // Searched over the whole page, so the first IsTruncated found counts; only the exact text
    // "true" marks more pages.
    page.Truncated = first(xml, "IsTruncated") == "true";
    page.NextToken = first(xml, "NextContinuationToken");
    return page;
}

TS3Error ParseS3Error(const std::string& xml)
{
    const auto errors = elements(xml, "Error");
    // A body with no Error element gives an empty Code and Message.
    if (errors.empty())
        return {};
    return {first(errors.front(), "Code"), first(errors.front(), "Message")};
}

}  // namespace tarnwick::net
