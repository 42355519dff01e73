// fuzz_publish.cpp -- what the publisher's tools read from others: an update list as a web
// server serves it, exclusion patterns and the paths they meet, an archive to be verified. The
// first byte chooses which; the rest is the input.
//
// What must hold for any bytes: the list reader names lines that exist and gives paths without
// line breaks; a pattern decides in bounded time and Excluded agrees with the deciding rule;
// the archive inspection never claims sound data of an archive it could not read.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <string>

#include "builder/exclusions.h"
#include "builder/reuse.h"
#include "updatelist/update_list_reader.h"
#include "fuzz/fuzz_common.h"
#include "runtime/filesystem.h"

using tarnwick::fuzz::Expect;

namespace {

void list(const std::string& bytes)
{
    const tarnwick::TUpdateListContents contents = tarnwick::ParseUpdateList(bytes);
    std::size_t lines = 1;
    for (const char c : bytes)
        lines += c == '\n';
    for (const tarnwick::TListProblem& problem : contents.Problems)
        Expect(problem.LineNumber >= 0 && static_cast<std::size_t>(problem.LineNumber) <= lines,
               "a problem names a line the list does not have");
    for (const tarnwick::TListedArchive& archive : contents.Archives) {
        Expect(archive.LineNumber >= 2 && static_cast<std::size_t>(archive.LineNumber) <= lines,
               "an archive comes from a line the list does not have");
        Expect(!archive.Path.empty() && archive.Path.find_first_of("\r\n") == std::string::npos,
               "a listed path is empty or holds a line break");
    }
}

void patterns(const std::string& bytes)
{
    const std::size_t split = bytes.find('\0');
    const std::string text = bytes.substr(0, split);
    const std::string path = split == std::string::npos ? "a/b" : bytes.substr(split + 1);
    tarnwick::TExclusions exclusions;
    exclusions.AddFileText(text, "tarnwick.ignore");
    for (const bool folder : {false, true}) {
        const tarnwick::TExclusionRule* rule = exclusions.DecidingRule(path, folder);
        Expect(exclusions.Excluded(path, folder) == (rule != nullptr && !rule->Negated),
               "Excluded disagrees with the deciding rule");
        Expect(rule == nullptr || !rule->FoldersOnly || folder, "a folders-only rule decided for a file");
    }
}

// One file for every archive of the run, written anew for each input.
const std::string& scratchFile()
{
    static const std::string path = tarnwick::CreateUniqueTempFile(tarnwick::GetTempFolder());
    static const struct Remove {
        ~Remove() { tarnwick::DeleteFile(path); }
    } remove;
    return path;
}

void archive(const std::string& bytes)
{
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const tarnwick::TArchiveInspection inside = tarnwick::InspectArchive(scratchFile(), true);
    Expect(inside.Entries >= 0, "a negative number of entries");
    Expect(!inside.DataSound || (inside.Readable && inside.DataChecked && inside.Entries == 1),
           "sound data in an archive that was not read through");
    Expect(inside.Readable || !inside.Problem.empty(), "an unreadable archive without a reason");

    // The same bytes as a download brings them, in pieces: never sound where the file is not.
    orvzip::TStreamedInspection streamed;
    for (std::size_t at = 0; at < bytes.size(); at += 4093)
        streamed.Feed(bytes.data() + at, std::min<std::size_t>(4093, bytes.size() - at));
    const orvzip::TArchiveInspection arrived = streamed.Finish();
    Expect(arrived.Readable || !arrived.Problem.empty(), "an unreadable download without a reason");
    Expect(!arrived.DataSound || (arrived.Readable && arrived.Entries == 1), "sound data in a download not read through");
    Expect(!arrived.DataSound || inside.DataSound, "a download sound where the same file is not");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        list(bytes);
        break;
    case 1:
        patterns(bytes);
        break;
    default:
        archive(bytes);
        break;
    }
    return 0;
}
