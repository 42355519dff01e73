// set_verify.h -- checking an update set: its list in its exact format, and the archive of every
// line as the updater client will read it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/progress.h"
#include "updatelist/kept_list.h"
#include "updatelist/update_list_reader.h"
#include "zip/inspection.h"

namespace tarnwick {

struct TVerifyProblem {
    std::string Where;  // "updates.lst line 7", an archive's path below the set, or a URL
    std::string Text;
};

struct TVerifyResult {
    int Verified = 0;                     // archives checked
    TKeptList<TVerifyProblem> Problems;   // the first kKeptProblems, and the count of all
    TKeptList<std::string> Stale;         // archives no line names: notes, not problems
};

// The list's problems, each naming its line.
void AddListProblems(const TUpdateListContents& list, TVerifyResult& result);

// The archive file at path checked against its line: its size as listed, one entry named the
// file's bare name, the listed CRC, a local header that agrees with the central directory, and
// data (where the local header says) that inflates to the entry's size with that CRC.
// The problems in words; none when it is sound. A missing file is one problem, "missing".
std::vector<std::string> CheckListedArchive(const std::string& path, const TListedArchive& line,
                                            orvzip::TInspectionScratch* scratch = nullptr);
// The same judgement of an archive of size bytes whose inspection was made elsewhere (as it
// was downloaded).
std::vector<std::string> JudgeListedArchive(std::int64_t size, const orvzip::TArchiveInspection& inside,
                                            const TListedArchive& line);

// The last part of a listed path (after its last "\").
std::string ListedBareName(const std::string& listedPath);

// Checks the set in the folder upload: updates.lst, every archive it names (its path converted
// from the list's code page to the file system's), and the archives no line names. onProgress is
// told before each archive is checked (it is Current), with the archives and bytes done so far.
TVerifyResult VerifyLocalSet(const std::string& upload, int codePage, const TOnProgress& onProgress = {});

// What a publish checks before it sends: the list as VerifyLocalSet reads it, and each archive it
// names there, a file (no link on its way) of the listed size. The archives' insides are left to
// VerifyArchivesInFull, for those that will be sent.
TVerifyResult VerifyLocalSetShallow(const std::string& upload, int codePage);
// The archives of these lines (of upload's list) checked in full as VerifyLocalSet checks them,
// on up to jobs threads; their problems added to result in the lines' order.
// onProgress, when given, is told of each archive checked (from the checking threads).
void VerifyArchivesInFull(const std::string& upload, const std::vector<const TListedArchive*>& lines, int codePage,
                          int jobs, TVerifyResult& result, const TOnProgress& onProgress = {});

}  // namespace tarnwick
