// set_verify.cpp -- an update set checked on disk.
#include "verify/set_verify.h"

#include <algorithm>
#include <mutex>

#include "runtime/parallel_run.h"

#include <set>

#include "runtime/names.h"
#include "runtime/printable.h"
#include "updatelist/list_paths.h"
#include "updatelist/update_list.h"
#include "runtime/codepage.h"
#include "runtime/filesystem.h"
#include "runtime/name_order.h"
#include "runtime/stream.h"

namespace tarnwick {
namespace {

// A path below the set as it is shown: "/" between folders.
std::string shown(const std::string& path) { return Printable(WithSlashes(path)); }

// A path of the list as the tools show it: in UTF-8, as every other text they print, not in the
// list's code page; a byte the code page cannot read is written \xHH.
std::string shownListed(const std::string& listPath, int codePage)
{
    // When the whole path converts from the code page it is shown in UTF-8; otherwise ASCII bytes
    // are kept and each byte from 0x80 up becomes \xHH, so 0xE9 gives "\xE9".
    if (const auto utf8 = CodePageToUtf8(listPath, codePage))
        return shown(*utf8);
    std::string escaped;
    for (const char c : WithSlashes(listPath)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            escaped += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        }
    }
    return Printable(escaped);
}

void collectStale(const std::string& folder, const std::string& upload, const std::set<std::string>& listed,
                  int codePage, TKeptList<std::string>& stale)
{
    // A folder that cannot be listed adds nothing.
    auto entries = ListFolder(IncludeTrailingSeparator(folder));
    if (!entries)
        return;
    // Entries are sorted in name order, so stale archives are reported in the same order every
    // run.
    SortInNameOrder(*entries, [](const TSearchRec& entry) -> const std::string& { return entry.Name; });
    for (const TSearchRec& entry : *entries) {
        const std::string path = IncludeTrailingSeparator(folder) + entry.Name;
        if (entry.Link || !entry.Examined())
            continue;  // a link under the set is neither followed nor taken for an archive
        if (entry.IsFolder()) {
            collectStale(path, upload, listed, codePage, stale);
            continue;
        }
        // below is taken against the set's root upload, not against the folder being walked, so it
        // matches the list's paths.
        const std::string below = PathBelow(path, upload);
        // Only names longer than ".zip" that end in it, in any case, are candidates; "a.ZIP"
        // counts as an archive.
        if (below.size() <= 4 || !SameNameIgnoringCase(below.substr(below.size() - 4), ".zip"))
            continue;
        // The name without ".zip" is put into list form and the code page, then compared byte for
        // byte with the list's paths: "sub/a.zip" looks for "sub\a". A name the code page cannot
        // hold is always stale.
        const auto inList = ToCodePage(ListPath(below.substr(0, below.size() - 4)), codePage);
        if (!inList || !listed.count(*inList))
            stale.push_back(shown(below));
    }
}

// The first part of relative (a path below upload) that is a link, as far as it goes; "" when none.
std::string firstLink(const std::string& upload, const std::string& relative)
{
    // Each prefix is tested in turn: for "a/b/c.zip" it checks "a", then "a/b", then the whole
    // path, and returns the first that is a link.
    for (std::size_t end = relative.find(kPathDelim);; end = relative.find(kPathDelim, end + 1)) {
        const std::string part = relative.substr(0, end);
        if (EntryKindOf(IncludeTrailingSeparator(upload) + part) == TEntryKind::Link)
            return part;
        if (end == std::string::npos)
            return "";
    }
}

}  // namespace

std::string ListedBareName(const std::string& listedPath)
{
    // The bare name follows the last "\": "sub\a" gives "a", and a path without "\" is its own
    // bare name.
    const std::size_t slash = listedPath.rfind('\\');
    return slash == std::string::npos ? listedPath : listedPath.substr(slash + 1);
}

void AddListProblems(const TUpdateListContents& list, TVerifyResult& result)
{
    for (const TListProblem& problem : list.Problems)
        result.Problems.push_back(
            {problem.LineNumber > 0 ? std::string(kUpdateListName) + " line " + std::to_string(problem.LineNumber)
                                    : std::string(kUpdateListName),
             problem.Text});
    // Problems that the reader counted but did not keep are still added to the total.
    result.Problems.CountMore(list.Problems.LeftOut());
}

std::vector<std::string> JudgeListedArchive(std::int64_t size, const orvzip::TArchiveInspection& inside,
                                            const TListedArchive& line)
{
    std::vector<std::string> problems;
    // An archive listed with size -1 should not be there; only otherwise is the size compared.
    if (line.Size < 0)
        problems.push_back("listed without an archive (size -1), but one is there");
    else if (size != line.Size)
        problems.push_back("its size is " + std::to_string(size) + " bytes, the list says " + std::to_string(line.Size));
    if (!inside.Readable) {
        problems.push_back(std::string(inside.Zip64 ? "a ZIP64 archive that cannot be read: " : "not a readable ZIP archive: ") +
                           inside.Problem);
        // Once an archive cannot be read, its entries have nothing to compare, so the checks stop
        // here.
        return problems;
    }
    // Read here, but not what a build writes: the updater client's reader knows no ZIP64 records.
    if (inside.Zip64)
        problems.push_back("a ZIP64 archive (its directory is found through ZIP64 end records, which the updater client "
                           "does not read); build the set again with tarnwick-build");
    // The entry checks below apply only to an archive holding exactly one entry.
    if (inside.Entries != 1) {
        problems.push_back("it holds " + std::to_string(inside.Entries) + " entries, not one");
        return problems;
    }
    const std::string bare = ListedBareName(line.Path);
    if (inside.Entry.EntryName != bare)
        problems.push_back("its entry is named \"" + Printable(inside.Entry.EntryName) + "\", not \"" + Printable(bare) + "\"");
    if (inside.Entry.Crc != line.Crc)
        problems.push_back("its entry's CRC is " + std::to_string(inside.Entry.Crc) + ", the list says " +
                           std::to_string(line.Crc));
    for (const std::string& mismatch : inside.LocalMismatches)
        problems.push_back("its local header disagrees with its central directory: " + mismatch);
    // For an encrypted archive the inspection's own text is given, and the data soundness check is
    // skipped.
    if (inside.Encrypted)
        problems.push_back(inside.Problem);
    else if (!inside.DataSound)
        problems.push_back("its data is damaged: " + inside.Problem);
    return problems;
}

std::vector<std::string> CheckListedArchive(const std::string& path, const TListedArchive& line,
                                            orvzip::TInspectionScratch* scratch)
{
    const auto found = FindPath(path);
    // A folder at the archive's place counts as missing.
    if (!found || found->IsFolder())
        return {"missing"};
    // The size on disk, as FindPath gives it, is compared with the list's size, alongside what the
    // inspection finds.
    return JudgeListedArchive(found->Size, orvzip::InspectArchive(path, true, scratch), line);
}

namespace {

// Where a line's archive is here (relative to upload), or the problem that keeps it from being
// looked at: a name the code page cannot read, a link at its place or on its way.
std::optional<std::string> archiveBelow(const std::string& upload, const TListedArchive& line, int codePage,
                                        std::string& problem)
{
    // A path that cannot be read in the code page cannot be looked for on disk at all.
    const auto native = FromCodePage(line.Path, codePage);
    if (!native) {
        problem = "its name cannot be read in code page " + std::to_string(codePage);
        return std::nullopt;
    }
    // The list's archives are files of the set: a link, on the way or at the archive's place,
    // is a problem and is never followed (it could lead anywhere).
    const std::string relative = NativeFromList(*native) + ".zip";
    // When the link is the whole relative path, the archive itself is the link; otherwise a folder
    // on the way to it is.
    if (const std::string link = firstLink(upload, relative); !link.empty()) {
        problem = link == relative ? "a link, not an archive; the set's archives are files"
                                   : "it lies behind the link " + Printable(link) + "; the set's folders are real folders";
        return std::nullopt;
    }
    return relative;
}

// The list of the set in upload with its problems, or nothing when there is none.
std::optional<TUpdateListContents> readSetList(const std::string& upload, TVerifyResult& result)
{
    // The list is looked for only at the set's root.
    const std::string listPath = IncludeTrailingSeparator(upload) + kUpdateListName;
    const auto found = FindPath(listPath);
    if (!found || found->IsFolder()) {
        result.Problems.push_back({kUpdateListName, "missing"});
        return std::nullopt;
    }
    // ReadUpdateListFile may raise the stream's errors, and they are not caught here.
    TUpdateListContents list = ReadUpdateListFile(listPath);
    AddListProblems(list, result);
    return list;
}

}  // namespace

TVerifyResult VerifyLocalSet(const std::string& upload, int codePage,
                             const TOnProgress& onProgress)
{
    TVerifyResult result;
    const auto list = readSetList(upload, result);
    if (!list)
        return result;
    std::set<std::string> listed;
    TProgressStep progress;
    // Totals are fixed before the loop; a size of -1 counts as zero bytes.
    progress.Files = static_cast<std::int64_t>(list->Archives.size());
    for (const TListedArchive& line : list->Archives)
        progress.Bytes += std::max(line.Size, 0);
    orvzip::TInspectionScratch scratch;
    for (const TListedArchive& line : list->Archives) {
        // Each archive is added to listed before any check, so one with a problem is never also
        // reported as stale.
        listed.insert(line.Path);
        const std::string where = shownListed(line.Path, codePage) + ".zip";
        // Progress is told before each check, with FilesDone counting only the archives done
        // before this one.
        if (onProgress) {
            progress.Current = where;
            onProgress(progress);
        }
        // Verified counts every listed archive, also one whose path could not be resolved.
        ++result.Verified;
        ++progress.FilesDone;
        progress.BytesDone += std::max(line.Size, 0);
        std::string problem;
        const auto relative = archiveBelow(upload, line, codePage, problem);
        if (!relative) {
            result.Problems.push_back({where, problem});
            continue;
        }
        for (const std::string& found : CheckListedArchive(IncludeTrailingSeparator(upload) + *relative, line, &scratch))
            result.Problems.push_back({where, found});
    }
    // The stale walk starts at upload, which is also the root that paths are taken against.
    collectStale(upload, upload, listed, codePage, result.Stale);
    return result;
}

// This checks only that each archive is there and its size agrees; no ZIP is read, no stale file
// is looked for and Verified stays zero.
TVerifyResult VerifyLocalSetShallow(const std::string& upload, int codePage)
{
    TVerifyResult result;
    const auto list = readSetList(upload, result);
    if (!list)
        return result;
    for (const TListedArchive& line : list->Archives) {
        const std::string where = shownListed(line.Path, codePage) + ".zip";
        std::string problem;
        const auto relative = archiveBelow(upload, line, codePage, problem);
        if (!relative) {
            result.Problems.push_back({where, problem});
            continue;
        }
        // A size of -1 is reported only when an archive is actually there, as in the full check.
        const auto found = FindPath(IncludeTrailingSeparator(upload) + *relative);
        if (!found || found->IsFolder())
            result.Problems.push_back({where, "missing"});
        else if (line.Size < 0)
            result.Problems.push_back({where, "listed without an archive (size -1), but one is there"});
        else if (found->Size != line.Size)
            result.Problems.push_back({where, "its size is " + std::to_string(found->Size) + " bytes, the list says " +
                                                  std::to_string(line.Size)});
    }
    return result;
}

void VerifyArchivesInFull(const std::string& upload, const std::vector<const TListedArchive*>& lines, int codePage,
                          int jobs, TVerifyResult& result, const TOnProgress& onProgress)
{
    // Each line has its own slot, so the workers write their results without locking, and the
    // results are merged after they all finish.
    std::vector<std::vector<std::string>> found(lines.size());
    std::mutex mutex;
    TProgressStep progress;
    progress.Files = static_cast<std::int64_t>(lines.size());
    for (const TListedArchive* line : lines)
        progress.Bytes += std::max(line->Size, 0);
    const auto done = [&](std::size_t i) {
        if (!onProgress)
            return;
        // The mutex guards only the progress state and the callback; without a callback, nothing
        // is locked.
        std::lock_guard guard(mutex);
        ++progress.FilesDone;
        progress.BytesDone += std::max(lines[i]->Size, 0);
        progress.Current = shownListed(lines[i]->Path, codePage) + ".zip";
        onProgress(progress);
    };
    RunInParallel(lines.size(), jobs, [&](std::size_t i) {
        // The destructor of TDone reports this line as done on every way out of the task, the
        // early return included.
        struct TDone {
            const decltype(done)& Tell;
            std::size_t I;
            ~TDone() { Tell(I); }
        } told{done, i};
        std::string problem;
        const auto relative = archiveBelow(upload, *lines[i], codePage, problem);
        if (!relative) {
            found[i].push_back(problem);
            return;
        }
        // Each task gets its own scratch, since the tasks run in parallel.
        orvzip::TInspectionScratch scratch;
        found[i] = CheckListedArchive(IncludeTrailingSeparator(upload) + *relative, *lines[i], &scratch);
    });
    // Merging in line order after RunInParallel makes the result independent of how the tasks were
    // scheduled; stale archives are not looked for here.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ++result.Verified;
        for (const std::string& problem : found[i])
            result.Problems.push_back({shownListed(lines[i]->Path, codePage) + ".zip", problem});
    }
}

}  // namespace tarnwick
