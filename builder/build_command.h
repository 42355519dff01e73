// build_command.h -- the Build command: its state, the mirror pass and the steps of a build.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder/build_view.h"
#include "runtime/codepage.h"
#include "runtime/errors.h"
#include "runtime/filesystem.h"

namespace orvzip {
class TOrvZip;
}

namespace tarnwick {

class TExclusions;

// What a build did, for the closing reports of the command line.
struct TBuildReport {
    std::int32_t Files = 0;     // files counted, the updater included (the closing count)
    std::int32_t Packed = 0;    // archives written
    std::int32_t Reused = 0;    // archives left as they were
    std::int32_t Excluded = 0;  // files and folders left out by the exclusion patterns
    std::vector<std::string> ExcludedPaths;  // below the chosen folder, "/" between folders
    std::int64_t BytesRead = 0;     // sources read (for the CRC, then to pack) and archives checked
    std::int64_t BytesWritten = 0;  // archives written
};

// State of a build, shared by the Build command and the packing passes for the life of the
// process; reset when a build ends, also by an error.
struct TBuildState {
    std::string UpdaterName;    // the last build's updater name, untrimmed
    std::int32_t FileCount = 0; // files met by the mirror pass, the updater included
    bool UpdaterFound = false;
    std::int32_t LineIndex = 1; // number of the next F line
    // The code page the list and the entry names are written in (the updater client's); a
    // setting of the build rather than state, kept when the state is reset.
    int CodePage = DefaultListCodePage();
    // The patterns that leave files out, read when the build starts; and where the current
    // build reports what it did, if anywhere.
    std::shared_ptr<const TExclusions> Exclusions;
    TBuildReport* Report = nullptr;
    // The mirror pass's listings by folder, kept for the pack walk of the same build so that
    // every folder is listed once; absent, the pack walk lists each folder itself.
    std::shared_ptr<std::map<std::string, std::vector<TSearchRec>>> Listings;
};

// Settings of a build that the window does not show.
struct TBuildOptions {
    int CodePage = DefaultListCodePage();
    bool Repack = false;          // pack every file anew, reusing no archive
    int Jobs = 0;                 // files packed at once; 0: one per processor
    std::int64_t MaxMemory = 0;   // bytes of file data in flight; 0: a quarter of physical memory
    // Exclusion patterns given besides those of tarnwick.ignore, which come first (so these
    // win where both match).
    std::vector<std::string> Exclude;
};

// How a build that raised no error ended.
enum class TBuildResult { brDone, brUpdaterNotFound };

// Raised when a build refuses its input: a name that a Windows client cannot hold, a line break
// in a text bound for the list, a chosen folder inside the Upload folder.
class EBuildError : public Exception {
public:
    using Exception::Exception;
};

// Sets the window's archive component from its resource (the settings the form gives OrvZip1),
// by name and in published order.
void ConfigureOrvZip1(orvzip::TOrvZip& zip);

// Runs one whole build (Btn_BuildClick): reads the view, mirrors, packs, writes updates.lst and
// shows the closing message. An error ends the build after the clean-up (list closed, tree
// enabled, state reset) and is then thrown on to the caller, whose handler shows its message.
TBuildResult RunBuildCommand(IBuildView& view, orvzip::TOrvZip& zip, TBuildState& state,
                             const TBuildOptions& options = {}, TBuildReport* report = nullptr);

// The exclusions of a build of the chosen folder: the patterns of its tarnwick.ignore, if it
// has one, then the extra ones. Raises EBuildError naming the pattern when one of them would
// exclude the updater at the top, and the runtime's errors when the file cannot be read.
std::shared_ptr<const TExclusions> LoadExclusions(const std::string& chosen, const std::string& updaterName,
                                                  const std::vector<std::string>& extra);

// The path below the chosen folder in the form the exclusion patterns are matched against:
// "/" between folders.
std::string PatternPath(const std::string& path, const std::string& root);

// Whether the walks leave out the entry at path: tarnwick.ignore at the top, and what the
// exclusions exclude.
bool LeftOut(const TBuildState& state, const std::string& path, const std::string& root, const std::string& name,
             bool folder);

// The values a build leaves behind: no files, updater not found, next F line 1.
void ResetBuildState(TBuildState& state);

// The mirror pass: walks folder and everything below it (root is the chosen folder, target the
// Upload folder), counts the files in state.FileCount, sets state.UpdaterFound when the updater
// lies at the top of root, and creates the mirror of every sub-folder under target. The updater's
// name deeper down is neither counted nor found, and the Upload folder itself is never entered.
// A name that a Windows client cannot hold raises EBuildError naming the file.
// Raises EBuildError, naming path, when name (the last part of path) cannot exist on Windows.
void CheckWindowsName(const std::string& path, const std::string& name);
// text in the list's code page; raises EBuildError, naming path and the code page, when the
// code page cannot hold it.
std::string InListCodePage(const std::string& path, const std::string& text, int codePage);
// Raises EBuildError, naming path, when it or the path it is packed to (its mirror under the
// Upload folder, with ".zip" for a file) is longer than the platform allows.
// upload, when given, is the Upload folder's path as already read.
void CheckPathLength(const std::string& path, const std::string& root, bool folder, const std::string& upload = {});

void MirrorFolders(TBuildState& state, IBuildView& view, const std::string& folder, const std::string& root,
                   const std::string& target);

}  // namespace tarnwick
