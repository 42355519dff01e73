// ftp_listing.cpp -- MLSD's facts, line by line.
#include "net/ftp/ftp_listing.h"

#include "net/ftp/ftp_time.h"
#include "runtime/compare.h"

namespace tarnwick::net {

// Splits body on LF, dropping a CR before it; facts run up to the first space, and the rest of the
// line, spaces and all, is the name.
std::map<std::string, TTargetFile> ParseMlsd(const std::string& body, std::string* absurdSize)
{
    std::map<std::string, TTargetFile> files;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        std::string line = body.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || space + 1 >= line.size())
            continue;
        std::map<std::string, std::string> facts;
        // "type=file;size=123; a b" gives the facts type and size (at 9 and 18 the semicolons, at
        // 19 the space) and the name "a b"; keys are lowercased, a fact without '=' is dropped.
        for (std::size_t at = 0; at < space;) {
            std::size_t semicolon = line.find(';', at);
            if (semicolon == std::string::npos || semicolon > space)
                semicolon = space;
            const std::string fact = line.substr(at, semicolon - at);
            const std::size_t equals = fact.find('=');
            if (equals != std::string::npos)
                facts[AsciiLowerCase(fact.substr(0, equals))] = fact.substr(equals + 1);
            at = semicolon + 1;
        }
        // operator[] inserts an empty value for a missing fact; the reference stays valid across
        // later insertions into the std::map.
        const std::string& size = facts["size"];
        // At most 18 digits: every such number fits, and no file is larger.
        if (AsciiLowerCase(facts["type"]) != "file")
            continue;
        if (size.empty() || size.size() > 18 || size.find_first_not_of("0123456789") != std::string::npos) {
            // Only the first such line is recorded, and only when a size was given; a missing size
            // is skipped silently.
            if (absurdSize && absurdSize->empty() && !size.empty())
                *absurdSize = line.substr(space + 1);
            continue;
        }
        TTargetFile file;
        // With at most 18 digits std::stoll cannot overflow.
        file.Size = std::stoll(size);
        // A modify fact that ParseFtpTime rejects, or none, leaves UnixTime unset.
        if (const auto time = ParseFtpTime(facts["modify"]))
            file.UnixTime = time;
        // A name listed twice keeps the later line's facts.
        files[line.substr(space + 1)] = file;
    }
    return files;
}

}  // namespace tarnwick::net
