// update_list_reader.cpp -- updates.lst read back line by line.
#include "updatelist/update_list_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "runtime/compare.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick {
namespace {

// A decimal number as the list writes it: digits only, no leading zero, within limit.
std::optional<std::uint64_t> decimal(const std::string& text, std::uint64_t limit)
{
    // At most ten digits keeps the value below 10^10, so the loop cannot overflow 64 bits; a
    // leading zero such as "01" is refused, while "0" alone passes.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The limit narrows the value to its target type: "4294967296" parses, but it fails against
    // the uint32 limit.
    return value <= limit ? std::optional(value) : std::nullopt;
}

std::optional<std::uint32_t> crcField(const std::string& text)
{
    const auto value = decimal(text, std::numeric_limits<std::uint32_t>::max());
    return value ? std::optional(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::int32_t> sizeField(const std::string& text)
{
    // "-1" is the only negative size taken, as the list writes it for an IAM line without an
    // archive; "-2" and "-01" fail in decimal.
    if (text == "-1")
        return -1;
    const auto value = decimal(text, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    return value ? std::optional(static_cast<std::int32_t>(*value)) : std::nullopt;
}

// "path|crc|size" with the path taken up to the last two bars (a Windows name holds no bar).
bool archiveFields(const std::string& text, TListedArchive& archive)
{
    // Bars are searched from the end, so "dir\x|123|456" gives path "dir\x", CRC "123" and size
    // "456"; a bar at position 0 would leave no room for a path.
    const std::size_t sizeBar = text.rfind('|');
    if (sizeBar == std::string::npos || sizeBar == 0)
        return false;
    // crcBar at 0 would mean an empty path, which is refused here as well.
    const std::size_t crcBar = text.rfind('|', sizeBar - 1);
    if (crcBar == std::string::npos || crcBar == 0)
        return false;
    const auto crc = crcField(text.substr(crcBar + 1, sizeBar - crcBar - 1));
    const auto size = sizeField(text.substr(sizeBar + 1));
    if (!crc || !size)
        return false;
    archive.Path = text.substr(0, crcBar);
    archive.Crc = *crc;
    archive.Size = *size;
    return true;
}

// The longest line a list holds: a path of the platform's longest and its numbers, with room.
constexpr std::size_t kLongestLine = 64 * 1024;

std::string foldedPath(std::string path)
{
    for (char& c : path)
        c = c == '/' ? '\\' : AsciiLower(c);
    return path;
}

}  // namespace

std::string ListedPathFault(const std::string& listedPath)
{
    if (listedPath.empty())
        return "is empty";
    if (listedPath.front() == '\\' || listedPath.front() == '/')
        return "is absolute";
    if (listedPath.find(':') != std::string::npos)
        return "names a drive or a stream (\":\")";
    for (const char c : listedPath)
        if (static_cast<unsigned char>(c) < 0x20)
            return "holds a control character";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = listedPath.find_first_of("\\/", start);
        const std::string segment = listedPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty())
            return "has an empty folder or name";
        if (segment == "." || segment == "..")
            return "has a \"" + segment + "\" segment";
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

void TUpdateListReader::Feed(const char* data, std::size_t size)
{
    const char* const end = data + size;
    while (data < end) {
        const auto* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
        const char* stop = lf ? lf : end;
        if (!pendingTooLong_) {
            // Appends no more than keeps pending_ at kLongestLine + 1 bytes; once it is one byte
            // over, the flag is set and the rest of the line up to its LF is dropped, so memory
            // stays bounded.
            pending_.append(data, std::min<std::size_t>(static_cast<std::size_t>(stop - data),
                                                        kLongestLine + 1 - std::min(pending_.size(), kLongestLine + 1)));
            pendingTooLong_ = pending_.size() > kLongestLine;
        }
        if (!lf)
            return;
        // The LF is not kept, but a CR before it stays for takeLine to check; pending_ is cleared
        // after the move because a moved-from string's contents are not specified.
        takeLine(std::move(pending_), true);
        pending_.clear();
        pendingTooLong_ = false;
        data = lf + 1;
    }
}

void TUpdateListReader::takeLine(std::string line, bool endedByLf)
{
    // Every line is counted, well formed or not, so the numbers in problems are the file's own
    // line numbers.
    const std::int64_t number = ++lines_;
    // pendingTooLong_ still describes this line, since Feed and Finish reset it only after
    // takeLine returns.
    const bool tooLong = pendingTooLong_;
    if (!endedByLf) {
        problem(number, "the last line does not end with CR LF");
    } else if (!tooLong) {
        // A line without its CR is reported but still read; only one CR at the end is removed.
        if (line.empty() || line.back() != '\r')
            problem(number, "the line ends with LF alone, not CR LF");
        else
            line.pop_back();
    }
    if (tooLong) {
        problem(number, "the line is longer than " + std::to_string(kLongestLine) + " bytes");
        return;
    }
    // A CR left anywhere, a second one at the end included, marks the line broken: it is still
    // checked for form, but no archive is taken from it.
    const bool broken = line.find('\r') != std::string::npos;  // no archive taken from it
    if (broken)
        problem(number, "a CR stands inside the line");

    const auto expectExactly = [&](const char* text) {
        if (line != text)
            problem(number, std::string("\"") + text + "\" expected");
    };
    switch (number) {
    case 1: expectExactly("[self]"); return;
    case 2: {
        TListedArchive updater;
        updater.LineNumber = static_cast<int>(number);
        updater.Updater = true;
        // rfind with position 0 is a prefix test; the name must not be empty, and a well-formed
        // but broken IAM line reports only its CR.
        if (line.rfind("IAM=", 0) == 0 && archiveFields(line.substr(4), updater) && !updater.Path.empty()) {
            if (!broken)
                addArchive(std::move(updater));
        } else {
            problem(2, "an IAM line (IAM=name|crc|size) expected");
        }
        return;
    }
    case 3: expectExactly("[misc]"); return;
    case 4:
        // Server stays empty unless the fourth line has the prefix; "Server=" with nothing after
        // it gives an empty address.
        if (line.rfind("Server=", 0) != 0)
            problem(4, "a Server= line expected");
        else
            contents_.Server = line.substr(7);
        return;
    case 5:
        if (line != "ModifyHost=0" && line != "ModifyHost=1")
            problem(5, "ModifyHost=0 or ModifyHost=1 expected");
        return;
    case 6: expectExactly("[files]"); return;
    case 7: {
        std::optional<std::uint64_t> count;
        if (line.rfind("fcount=", 0) == 0)
            count = decimal(line.substr(7), static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
        if (!count)
            problem(7, "an fcount= line with a count expected");
        // A count that cannot be read leaves fcountRead_ false, so Finish does not compare counts.
        fcountRead_ = count.has_value();
        fcount_ = count.value_or(0);
        return;
    }
    default: break;
    }

    const std::size_t equals = line.find('=');
    // The index is the digits between "F" and the first "=", so "F07=" and "F=" give no index.
    const auto index = line.size() > 1 && line[0] == 'F' && equals != std::string::npos
                           ? decimal(line.substr(1, equals - 1), static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                           : std::nullopt;
    const std::size_t flagBar = line.rfind('|');
    TListedArchive archive;
    archive.LineNumber = static_cast<int>(std::min<std::int64_t>(number, std::numeric_limits<int>::max()));
    // The flag is the text from the last bar and must be exactly "|c" or "|n"; flagBar <= equals
    // refuses a bar before the "=".
    const bool flagOk = flagBar != std::string::npos && (line.substr(flagBar) == "|c" || line.substr(flagBar) == "|n");
    if (!index || !flagOk || flagBar <= equals ||
        !archiveFields(line.substr(equals + 1, flagBar - equals - 1), archive) || archive.Path.empty()) {
        problem(number, "an F line (Fn=path|crc|size|c or n) expected");
        return;
    }
    // Every F line in form is counted, even one with a CR inside, so fcount is compared with lines
    // rather than with archives taken.
    ++fileLines_;
    if (broken)
        return;
    // Numbering goes on from this line's index, so F1, F3, F4 gives one problem at F3, not two.
    if (*index != expectedNumber_)
        problem(number, "F" + std::to_string(*index) + " where F" + std::to_string(expectedNumber_) + " was expected");
    expectedNumber_ = *index + 1;
    addArchive(std::move(archive));
}

void TUpdateListReader::addArchive(TListedArchive archive)
{
    const std::string fault = ListedPathFault(archive.Path);
    if (!fault.empty()) {
        problem(archive.LineNumber, "the path \"" + archive.Path + "\" " + fault + "; it names no file of the set");
        return;
    }
    // Folding makes "A\B" and "a/b" the same file; emplace keeps the first naming line, whose
    // number the message gives.
    const auto [first, fresh] = named_.emplace(foldedPath(archive.Path), archive.LineNumber);
    if (!fresh) {
        problem(archive.LineNumber, "\"" + archive.Path + "\" names the same file as line " + std::to_string(first->second));
        return;
    }
    contents_.Archives.push_back(std::move(archive));
}

TUpdateListContents TUpdateListReader::Finish()
{
    // Bytes after the last LF form a last line, reported as not ending with CR LF; a list ending
    // in LF leaves none.
    if (!pending_.empty() || pendingTooLong_)
        takeLine(std::move(pending_), false);
    pending_.clear();
    if (lines_ == 0) {
        problem(0, "the list is empty");
        return std::move(contents_);
    }
    // Each missing part of the head is reported on its own, so a one-line list gets four problems.
    if (lines_ < 2)
        problem(0, "the list ends before its IAM line");
    if (lines_ < 3)
        problem(0, "the list ends before its line \"[misc]\"");
    if (lines_ < 6)
        problem(0, "the list ends before its line \"[files]\"");
    if (lines_ < 7)
        problem(0, "the list ends before its fcount line");
    if (fcountRead_ && fcount_ != fileLines_)
        problem(7, "fcount=" + std::to_string(fcount_) + " but the list has " + std::to_string(fileLines_) + " F lines");
    return std::move(contents_);
}

TUpdateListContents ParseUpdateList(const std::string& bytes)
{
    TUpdateListReader reader;
    reader.Feed(bytes.data(), bytes.size());
    return reader.Finish();
}

TUpdateListContents ReadUpdateListFile(const std::string& path)
{
    TFileStream stream(path, FileMode::OpenRead);
    TUpdateListReader reader;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::int64_t got = stream.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        // A read of zero or fewer bytes ends the loop, and the reader then takes any last unended
        // line.
        if (got <= 0)
            break;
        reader.Feed(buffer.data(), static_cast<std::size_t>(got));
    }
    return reader.Finish();
}

std::set<std::string> ListedArchives(const std::string& listPath)
{
    std::set<std::string> paths;
    const auto found = FindPath(listPath);
    // A missing list, or a folder in its place, gives an empty set rather than an error; the
    // list's problems are not looked at here.
    if (!found || found->IsFolder())
        return paths;
    for (const TListedArchive& archive : ReadUpdateListFile(listPath).Archives)
        paths.insert(archive.Path);
    return paths;
}

}  // namespace tarnwick
