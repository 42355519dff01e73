// remote_verify.cpp -- an update set checked as a web server serves it.
#include "net/http/remote_verify.h"

#include <set>
#include <utility>

#include "net/url.h"

#include "publish/publish.h"
#include "publish/target.h"
#include "updatelist/update_list.h"
#include "updatelist/update_list_reader.h"
#include "runtime/codepage.h"
#include "zip/inspection.h"

#include <memory>

namespace tarnwick::net {
namespace {

// Transfers in a row that a server leaves unanswered before the rest are not asked for.
constexpr int kUnansweredInARow = 5;

}  // namespace

TVerifyResult VerifyRemoteSet(const std::string& base, int codePage, int parallel, const THttpLimits& limits,
                              const TOnProgress& onProgress)
{
    TVerifyResult result;
    const std::string listUrl = ArchiveUrl(base, kUpdateListName, "");
    THttpResult fetched;
    const auto bytes = FetchText(listUrl, kTargetListLimit, limits, fetched);
    // No server at all: nothing could be checked, which is verify's own failure, not a problem
    // of the set.
    if (!bytes && fetched.NoAnswer)
        throw ETargetError(TTargetFault::Unreachable, ShownUrl(listUrl), fetched.Problem + "; nothing was checked");
    if (!bytes) {
        result.Problems.push_back({ShownUrl(listUrl), fetched.TooLarge ? "the list is larger than " + std::to_string(kTargetListLimit) +
                                                                   " bytes, the most a list may have; the transfer was cut off"
                                                             : fetched.Problem});
        return result;
    }
    const TUpdateListContents list = ParseUpdateList(*bytes);
    AddListProblems(list, result);

    std::vector<THttpFetch> fetches;
    std::vector<const TListedArchive*> lines;
    for (const TListedArchive& line : list.Archives) {
        const auto utf8 = CodePageToUtf8(line.Path, codePage);
        if (!utf8) {
            result.Problems.push_back({line.Path, "its name cannot be read in code page " + std::to_string(codePage)});
            continue;
        }
        // An archive is never larger than its line says: a longer body is cut off at once.
        fetches.push_back({ArchiveUrl(base, *utf8, ".zip"), line.Size > 0 ? line.Size : 0});
        lines.push_back(&line);
    }
    int unanswered = 0;
    // Progress by bytes as they arrive, with the largest archive in flight.
    TProgressStep progress;
    progress.Files = static_cast<std::int64_t>(fetches.size());
    for (const THttpFetch& fetch : fetches)
        progress.Bytes += fetch.MaxBytes;
    std::set<std::pair<std::int64_t, std::size_t>> inFlight;
    const auto tell = [&] {
        if (!onProgress)
            return;
        progress.Current = inFlight.empty() ? std::string() : ShownUrl(fetches[inFlight.rbegin()->second].Url);
        onProgress(progress);
    };
    // Each archive is checked as its bytes arrive, in memory: its data inflated on the way, its
    // directory kept (bounded); nothing is written anywhere.
    std::vector<std::unique_ptr<orvzip::TStreamedInspection>> inspections(fetches.size());
    // The inflate states of the transfers in flight, each kept for the next archive.
    std::vector<std::unique_ptr<orvzip::TInspectionScratch>> spare;
    std::vector<std::unique_ptr<orvzip::TInspectionScratch>> scratches(fetches.size());
    FetchAll(
        fetches, parallel, limits,
        [&](std::size_t i) -> TBodySink {
            if (spare.empty())
                spare.push_back(std::make_unique<orvzip::TInspectionScratch>());
            scratches[i] = std::move(spare.back());
            spare.pop_back();
            inspections[i] = std::make_unique<orvzip::TStreamedInspection>(scratches[i].get());
            orvzip::TStreamedInspection* inspection = inspections[i].get();
            inFlight.emplace(fetches[i].MaxBytes, i);
            return [inspection, &progress, &tell](const char* data, std::size_t size) {
                inspection->Feed(data, size);
                progress.BytesDone += static_cast<std::int64_t>(size);
                tell();
            };
        },
        [&](std::size_t i, const THttpResult& answer) {
                      ++result.Verified;
                      ++progress.FilesDone;
                      inFlight.erase({fetches[i].MaxBytes, i});
                      tell();
                      // Where it is as it may be shown: a password in the URL never is.
                      const std::string where = ShownUrl(fetches[i].Url);
                      if (answer.TooLarge)
                          result.Problems.push_back({where, "it is larger than the " +
                                                                         std::to_string(lines[i]->Size) +
                                                                         " bytes the list says; the transfer was cut off"});
                      else if (!answer.Ok)
                          result.Problems.push_back({where, answer.Problem});
                      else
                          for (const std::string& problem :
                               JudgeListedArchive(answer.Bytes, inspections[i]->Finish(), *lines[i]))
                              result.Problems.push_back({where, problem});
                      inspections[i].reset();
                      if (scratches[i])
                          spare.push_back(std::move(scratches[i]));
                      unanswered = answer.NoAnswer ? unanswered + 1 : 0;
                      return unanswered < kUnansweredInARow;
                  });
    if (progress.FilesDone < progress.Files)
        result.Problems.push_back(
            {ShownUrl(base), "the server left " + std::to_string(kUnansweredInARow) + " transfers in a row unanswered; the other " +
                       std::to_string(progress.Files - progress.FilesDone) +
                       " archives were not asked for"});
    return result;
}

std::optional<TVerifyProblem> ServedListProblem(const std::string& base, const std::string& expected,
                                                const THttpLimits& limits)
{
    const std::string listUrl = ArchiveUrl(base, kUpdateListName, "");
    THttpResult fetched;
    const auto served = FetchText(listUrl, kTargetListLimit, limits, fetched);
    if (!served)
        return TVerifyProblem{ShownUrl(listUrl), "the list just published cannot be read there: " + fetched.Problem};
    if (*served == expected)
        return std::nullopt;
    const std::string how = served->size() == expected.size()
                                ? "of the same size, with other bytes"
                                : std::to_string(served->size()) + " bytes, not the " + std::to_string(expected.size()) +
                                      " published";
    return TVerifyProblem{ShownUrl(listUrl), "the server serves another list than the one just published (" + how +
                                                 "): a cache in front of it (a CDN, a proxy) or another document root "
                                                 "than the target's folder"};
}

}  // namespace tarnwick::net
