// mirror.cpp -- the mirror pass of a build: count the files, find the updater, mirror folders.
#include "builder/build_command.h"
#include "builder/build_paths.h"
#include "builder/exclusions.h"
#include "runtime/checked.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick {

std::string PatternPath(const std::string& path, const std::string& root)
{
    // This is the path below root with every separator turned into '/', the form that TExclusions
    // and the excluded-path report expect.
    std::string below = PathBelow(path, root);
    for (char& c : below)
        if (c == '\\' || c == '/')
            c = '/';
    return below;
}

namespace {

// Case is ignored, so "Tarnwick.Ignore" counts as the ignore file too.
bool isIgnoreFileName(const std::string& name) { return SameNameIgnoringCase(name, kIgnoreFileName); }

}  // namespace

bool LeftOut(const TBuildState& state, const std::string& path, const std::string& root, const std::string& name,
             bool folder)
{
    const std::string relative = PatternPath(path, root);
    // The ignore file is left out unasked only as a file directly below the root. A folder of that
    // name, or the file deeper down, goes through the patterns like any other entry.
    const bool top = relative.find('/') == std::string::npos;
    if (top && !folder && isIgnoreFileName(name))
        return true;
    // With no exclusions loaded, nothing but the top ignore file is left out.
    return state.Exclusions && state.Exclusions->Excluded(relative, folder);
}

std::shared_ptr<const TExclusions> LoadExclusions(const std::string& chosen, const std::string& updaterName,
                                                  const std::vector<std::string>& extra)
{
    auto exclusions = std::make_shared<TExclusions>();
    if (!chosen.empty()) {
        const std::string ignoreFile = IncludeTrailingSeparator(chosen) + kIgnoreFileName;
        const auto found = FindPath(ignoreFile);
        if (found && !found->IsFolder()) {
            TFileStream stream(ignoreFile, FileMode::OpenRead);
            // The whole file is read as raw bytes in one buffer the size of the file.
            std::string text(static_cast<std::size_t>(stream.Size()), '\0');
            stream.ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
            exclusions->AddFileText(text, kIgnoreFileName);
        }
    }
    // The command-line patterns are added after the file's, so DecidingRule, which takes the last
    // matching rule, lets them win.
    for (const std::string& pattern : extra)
        exclusions->Add(pattern, "--exclude");
    // The updater name is tested as a top-level file. A pattern that would drop it stops the build
    // before anything is walked, unless a later "!" rule takes it back.
    if (const TExclusionRule* rule = exclusions->DecidingRule(updaterName, false); rule && !rule->Negated)
        throw EBuildError("The pattern \"" + Printable(rule->Text) + "\" (" + rule->Source + ") would exclude the updater " +
                          Printable(updaterName) + ", which every update set holds.");
    return exclusions;
}

void CheckWindowsName(const std::string& path, const std::string& name)
{
    const std::string fault = WindowsNameFault(name);
    if (!fault.empty())
        throw EBuildError("\"" + Printable(path) + "\" cannot be packed: " + fault + ".");
}

std::string InListCodePage(const std::string& path, const std::string& text, int codePage)
{
    // The converted text is returned to callers that need it. The mirror pass calls this only to
    // refuse a name the code page cannot hold.
    auto converted = ToCodePage(text, codePage);
    if (!converted)
        throw EBuildError("\"" + Printable(path) + "\" cannot be packed: code page " + std::to_string(codePage) +
                          ", which the updater reads the list in, cannot hold its name.");
    return *std::move(converted);
}

void CheckPathLength(const std::string& path, const std::string& root, bool folder, const std::string& upload)
{
    const std::size_t limit = MaxPathLength();
    // Files count 4 bytes more than folders. For example, if the limit were 260, an Upload folder
    // of 20 bytes with its separator plus a file 237 bytes below the root gives 20 + 237 + 4 =
    // 261, and the file is refused.
    const std::size_t packed = (upload.empty() ? MirrorPath(path, root).size()
                                               : IncludeTrailingSeparator(upload).size() + PathBelow(path, root).size()) +
                               (folder ? 0 : 4);
    // The message names the Upload folder only when the source path itself fits the limit.
    if (path.size() > limit || packed > limit)
        throw EBuildError("\"" + Printable(path) + "\" cannot be packed: its path" +
                          (path.size() > limit ? "" : " under the Upload folder") + " is longer than the " +
                          std::to_string(limit) + " bytes the platform allows.");
}

namespace {

// upload: the Upload folder of the working directory, read once for the whole pass.
void mirror(TBuildState& state, IBuildView& view, const std::string& folder, const std::string& root,
            const std::string& target, const std::string& upload, bool top)
{
    const std::string prefix = IncludeTrailingSeparator(folder);
    auto listed = ListFolder(prefix);
    // A folder that cannot be listed is skipped silently, entries and all.
    if (!listed)
        return;
    const std::vector<TSearchRec>* entries = &*listed;
    // When state keeps listings, this listing is moved into them under its prefix and walked from
    // there, so it stays in state after the pass.
    if (state.Listings)
        entries = &((*state.Listings)[prefix] = std::move(*listed));
    for (const TSearchRec& entry : *entries) {
        const std::string path = prefix + entry.Name;
        view.KeepAlive(path);
        if (LeftOut(state, path, root, entry.Name, entry.IsFolder())) {
            // Every left-out entry is reported except the top-level ignore file. Folders carry a
            // trailing "/" in the report.
            if (state.Report && (entry.IsFolder() || !top || !isIgnoreFileName(entry.Name))) {
                ++state.Report->Excluded;
                state.Report->ExcludedPaths.push_back(PatternPath(path, root) + (entry.IsFolder() ? "/" : ""));
            }
            continue;
        }
        if (entry.IsFolder()) {
            if (SameFile(path, target))
                continue;  // the Upload folder being written, when the chosen folder holds it
            // The checks run before the recursion, so a bad name is refused before anything below
            // it is walked.
            CheckWindowsName(path, entry.Name);
            InListCodePage(path, entry.Name, state.CodePage);
            CheckPathLength(path, root, true, upload);
            mirror(state, view, path, root, target, upload, false);
            // This comes after the recursion, so an error raised below leaves this mirror folder
            // uncreated. A folder whose entries are all left out still gets its mirror folder.
            ForceDirectories(MirrorPath(path, root));  // a failure shows at the first write into it
            continue;
        }
        CheckWindowsName(path, entry.Name);
        InListCodePage(path, entry.Name, state.CodePage);
        CheckPathLength(path, root, false, upload);
        // The updater is matched by exact name, case kept. Folders never reach this point, so
        // FileCount counts files only.
        if (entry.Name == state.UpdaterName) {
            // Only the updater at the top is the updater; a file of its name deeper down is left
            // out of the count as it is left out of the packing.
            if (!top)
                continue;
            state.UpdaterFound = true;
        }
        CheckedIncrement(state.FileCount);
    }
}

}  // namespace

void MirrorFolders(TBuildState& state, IBuildView& view, const std::string& folder, const std::string& root,
                   const std::string& target)
{
    // Comparing both paths with a trailing separator makes "top" true for the root however it is
    // written. The Upload folder's path is read once here for the whole walk.
    mirror(state, view, folder, root, target, UploadFolderPath(),
           IncludeTrailingSeparator(folder) == IncludeTrailingSeparator(root));
}

}  // namespace tarnwick
