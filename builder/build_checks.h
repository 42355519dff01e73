// build_checks.h -- the rules a build applies to its input before it writes anything: names,
// texts bound for the list, path lengths, where the chosen folder lies, the exclusions; and the
// wording of a runtime error about one file.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "builder/build_state.h"

namespace tarnwick {

// Raises EBuildError, naming path, when name (the last part of path) cannot exist on Windows.
void CheckWindowsName(const std::string& path, const std::string& name);
// text in the list's code page; raises EBuildError, naming path and the code page, when the
// code page cannot hold it.
std::string InListCodePage(const std::string& path, const std::string& text, int codePage);
// Raises EBuildError, naming path, when it or the paths it is packed to (its mirror under the
// Upload folder, with ".zip" for a file, and the temporary file written beside it) are longer
// than the platform allows. upload is the Upload folder's path.
void CheckPathLength(const std::string& path, const std::string& root, bool folder, const std::string& upload);
// Raises EBuildError when a text bound for the list (what: "updater name", "server address")
// holds a control character or a line break, which would add lines to the list.
void CheckListText(const char* what, const std::string& text);
// Why players' updaters could not connect to this server address (empty, or a blank in it), in
// words; empty when they can. The command line and the settings file refuse such an address;
// the window writes what is typed, as the Build command always has (a control character, which
// would break the list, is refused by every build: CheckListText).
std::string ServerAddressFault(const std::string& address);
// Raises EBuildError when the chosen folder is the Upload folder or lies inside it.
void CheckOutsideUpload(const std::string& chosen, const std::string& upload);

// The path below the chosen folder in the form the exclusion patterns are matched against:
// "/" between folders.
std::string PatternPath(const std::string& path, const std::string& root);
// Whether the walk leaves out the entry at path: tarnwick.ignore at the top, and what the
// exclusions exclude.
bool LeftOut(const TBuildState& state, const std::string& path, const std::string& root, const std::string& name,
             bool folder);
// Whether an entry left out is reported as excluded (tarnwick.ignore at the top is not).
bool ReportedAsExcluded(const std::string& path, const std::string& root, const std::string& name, bool folder);
// The exclusions of a build of the chosen folder: the patterns of its tarnwick.ignore, if it
// has one, then the extra ones. Raises EBuildError naming the pattern when one of them would
// exclude the updater at the top, and names the file when it cannot be read.
std::shared_ptr<const TExclusions> LoadExclusions(const std::string& chosen, const std::string& updaterName,
                                                  const std::vector<std::string>& extra);

// EBuildError "path: text", for a runtime error about the file or folder at path; an error that
// is already an EBuildError is raised as it is.
[[noreturn]] void RaiseAbout(const std::string& path, const std::exception& error);

}  // namespace tarnwick
