// build_state.h -- what the passes of a build share: its settings, its state, what it reports,
// and the error it raises when it refuses its input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/codepage.h"
#include "runtime/errors.h"

namespace tarnwick {

class TExclusions;

// How archives are deflated. Standard is zlib at level 9; fast and smallest are libdeflate at
// levels of their own. Every mode writes the same archive layout, names, times, attributes, CRCs
// and list; only the deflate data differs, and every inflater reads it.
enum class TCompressionMode { Standard, Fast, Smallest };

// "standard", "fast", "smallest".
const char* CompressionModeName(TCompressionMode mode);
std::optional<TCompressionMode> CompressionModeNamed(const std::string& name);
// The component's libdeflate level for the mode: 0 (zlib) for standard; 7 for fast, the lowest
// level whose output stays within 0.5 % of zlib 9's on both benchmark trees (level 6 wrote 1.2 %
// more on the generated one; bench-deflate-modes); 12, libdeflate's highest, for smallest.
int LibdeflateLevelFor(TCompressionMode mode);
// What the mode deflates with: "zlib level 9", "libdeflate level 6", ...
std::string CompressionModeDetail(TCompressionMode mode);

// What a build did, for the closing reports of the command line.
struct TBuildReport {
    std::int32_t Files = 0;     // files counted, the updater included (the closing count)
    std::int32_t Packed = 0;    // archives written
    std::int32_t Reused = 0;    // archives left as they were
    std::int32_t Excluded = 0;  // files and folders left out by the exclusion patterns
    std::vector<std::string> ExcludedPaths;  // below the chosen folder, "/" between folders
    std::int64_t BytesRead = 0;     // sources read (for the CRC, then to pack) and archives checked
    std::int64_t BytesWritten = 0;  // archives written
    TCompressionMode Compression = TCompressionMode::Standard;
};

// State of a build, shared by the Build command and the packing passes for the life of the
// process; reset when a build ends, also by an error.
struct TBuildState {
    std::string UpdaterName;    // the last build's updater name, untrimmed
    std::int32_t FileCount = 0; // files met by the walk, the updater included
    bool UpdaterFound = false;
    std::int32_t LineIndex = 1; // number of the next F line
    // The code page the list and the entry names are written in (the updater client's); a
    // setting of the build rather than state, kept when the state is reset.
    int CodePage = DefaultListCodePage();
    // The patterns that leave files out, read when the build starts; and where the current
    // build reports what it did, if anywhere.
    std::shared_ptr<const TExclusions> Exclusions;
    TBuildReport* Report = nullptr;
};

// The most files a build packs at once.
inline constexpr int kMaxJobs = 256;

// Settings of a build that the window does not show.
struct TBuildOptions {
    TCompressionMode Compression = TCompressionMode::Standard;
    int CodePage = DefaultListCodePage();
    bool Repack = false;          // pack every file anew, reusing no archive
    // Judge an archive current only by reading both the file and the archive's data (rather
    // than by the quick check: the archive's time, size and directory against the file's).
    bool Checksum = false;
    int Jobs = 0;                 // files packed at once, up to kMaxJobs; 0: one per processor
    std::int64_t MaxMemory = 0;   // bytes of file data in flight; 0: a quarter of physical memory
    // Exclusion patterns given besides those of tarnwick.ignore, which come first (so these
    // win where both match).
    std::vector<std::string> Exclude;
    // Pack what links that lead out of the chosen folder point at, rather than stop.
    bool FollowLinks = false;
    // How the user asks for FollowLinks where the build runs, for the refusal of such a link.
    std::string FollowLinksHow = "tarnwick-build --follow-links, or follow-links = yes under [build] in tarnwick.ini";
    // After a build that succeeded, and still holding the Upload folder, delete the archives
    // the new list does not name; OnPruned hears of each path deleted.
    bool Prune = false;
    std::function<void(const std::string&)> OnPruned;
    // Where the set is written: empty for Upload in the working folder (the window's place).
    // Made with its parents when it is missing.
    std::string Upload;
    // Told of each file packed anew (not an archive left as it was), in walk order: its path and
    // why it was packed ("new", "content", "time", "attributes", "archive missing", "archive
    // damaged", "repack").
    std::function<void(const std::string& source, const std::string& why)> OnPacked;
};

// How a build that raised no error ended.
enum class TBuildResult { brDone, brUpdaterNotFound };

// Raised when a build refuses its input (a name that a Windows client cannot hold, a line break
// in a text bound for the list, a link out of the chosen folder...) or names the file behind a
// runtime error.
class EBuildError : public Exception {
public:
    using Exception::Exception;
    EBuildError(const std::string& message, std::string path) : Exception(message), path_(std::move(path)) {}
    // The file or folder the error is about, when it names one alone (for reports that keep it
    // in a field of its own).
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The values a build leaves behind: no files, updater not found, next F line 1.
void ResetBuildState(TBuildState& state);

}  // namespace tarnwick
