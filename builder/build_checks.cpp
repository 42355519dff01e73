// build_checks.cpp -- the rules a build applies before it writes anything.
#include "builder/build_checks.h"

#include "runtime/names.h"
#include "runtime/printable.h"
#include "updatelist/temporary_names.h"
#include "builder/windows_names.h"
#include "builder/exclusions.h"
#include "runtime/filesystem.h"
#include "runtime/stream.h"

namespace tarnwick {

// WindowsNameFault returns the reason in words, or an empty string when the name is allowed. The
// reason goes into the message unchanged.
void CheckWindowsName(const std::string& path, const std::string& name)
{
    const std::string fault = WindowsNameFault(name);
    if (!fault.empty())
        throw EBuildError("\"" + Printable(path) + "\" cannot be packed: " + fault + ".");
}

// ToCodePage yields nothing when some character has no form in codePage. Otherwise the converted
// bytes are moved out and become the text written to the list.
std::string InListCodePage(const std::string& path, const std::string& text, int codePage)
{
    auto converted = ToCodePage(text, codePage);
    if (!converted)
        throw EBuildError("\"" + Printable(path) + "\" cannot be packed: code page " + std::to_string(codePage) +
                          ", which the updater reads the list in, cannot hold its name.");
    return *std::move(converted);
}

// Three lengths are checked against MaxPathLength: the source path, its mirror under upload with 4
// bytes for ".zip" on a file, and the temporary file's path in the same folder. For example, a
// mirror of 40 bytes whose name is 10 bytes gives 44 packed and 30 + kTemporaryNameLength
// temporary, and the larger of the two is compared.
void CheckPathLength(const std::string& path, const std::string& root, bool folder, const std::string& upload)
{
    const std::size_t limit = MaxPathLength();
    const std::string mirror = IncludeTrailingSeparator(upload) + PathBelow(path, root);
    std::size_t packed = mirror.size() + (folder ? 0 : 4);
    if (!folder) {
        // The archive is written under a temporary name in its folder first.
        const std::size_t temporary = mirror.size() - ExtractFileName(mirror).size() + kTemporaryNameLength;
        packed = std::max(packed, temporary);
    }
    // The wording says "under the Upload folder" only when the source path itself fits and the
    // mirror is the one that is too long.
    if (path.size() > limit || packed > limit)
        throw EBuildError("\"" + Printable(path) + "\" cannot be packed: its path" +
                          (path.size() > limit ? "" : " under the Upload folder") + " is longer than the " +
                          std::to_string(limit) + " bytes the platform allows.");
    // The archive's name adds ".zip" to the file's, which may pass the per-name limit that the
    // file's own name keeps (its temporary name, kTemporaryNameLength, never does).
    const std::string name = ExtractFileName(mirror);
    const std::size_t nameLimit = MaxNameLength();
    // With a nameLimit of 255, a 251-byte file name passes (255) and a 252-byte one fails (256). A
    // folder gets no archive, so its name is not checked here.
    if (!folder && name.size() + 4 > nameLimit)
        throw EBuildError("\"" + Printable(path) + "\" cannot be packed: its archive's name (the file's name and "
                          "\".zip\", " + std::to_string(name.size() + 4) + " bytes) is longer than the " +
                          std::to_string(nameLimit) + " bytes a file name may have.");
}

// A byte is tested after conversion to unsigned char, so UTF-8 bytes of 0x80 and up pass.
// Everything below 0x20 is refused, which covers tab, CR and LF.
void CheckListText(const char* what, const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20)
            throw EBuildError(std::string("The ") + what + " \"" + Printable(text) +
                              "\" cannot hold control characters or line breaks.");
    }
}

// Returns the reason instead of raising it, so callers decide whether to refuse. Only space and
// tab count as blanks here.
std::string ServerAddressFault(const std::string& address)
{
    if (address.empty())
        return "The server address is empty: the list would send players' updaters nowhere.";
    if (address.find_first_of(" \t") != std::string::npos)
        return "The server address \"" + Printable(address) + "\" holds a blank, which no host name or address has.";
    return {};
}

// Climbs from chosen one "/.." at a time and compares each folder with upload by SameFile, so a
// differently spelled path to the same folder still matches. Chosen equal to upload raises at
// depth 0. The climb stops at the top, where the parent is the folder itself, or when the parent
// is no folder, with at most 1024 steps.
void CheckOutsideUpload(const std::string& chosen, const std::string& upload)
{
    // The chosen folder's archives would land among its own files and the list would be
    // rewritten while it is packed.
    std::string folder = chosen;
    for (int depth = 0; depth < 1024; ++depth) {
        if (SameFile(folder, upload))
            throw EBuildError("The chosen folder \"" + Printable(chosen) +
                              "\" lies inside the Upload folder that the build writes.");
        const std::string parent = IncludeTrailingSeparator(folder) + "..";
        if (!DirectoryExists(parent) || SameFile(parent, folder))
            return;
        folder = parent;
    }
}

// Both separators become '/', so "sub\\a.txt" below root is matched as "sub/a.txt".
std::string PatternPath(const std::string& path, const std::string& root)
{
    std::string below = PathBelow(path, root);
    for (char& c : below)
        if (c == '\\' || c == '/')
            c = '/';
    return below;
}

namespace {

// True only for a file, not a folder, that sits directly in the chosen folder and whose name
// matches kIgnoreFileName in any case. "sub/tarnwick.ignore" holds a '/' and so is an ordinary
// file.
bool isTopIgnoreFile(const std::string& path, const std::string& root, const std::string& name, bool folder)
{
    return !folder && SameNameIgnoringCase(name, kIgnoreFileName) &&
           PatternPath(path, root).find('/') == std::string::npos;
}

}  // namespace

// The top ignore file is left out even when no exclusions are loaded. With no exclusions loaded,
// nothing else is left out.
bool LeftOut(const TBuildState& state, const std::string& path, const std::string& root, const std::string& name,
             bool folder)
{
    if (isTopIgnoreFile(path, root, name, folder))
        return true;
    return state.Exclusions && state.Exclusions->Excluded(PatternPath(path, root), folder);
}

// Meant for entries LeftOut already dropped: only the top ignore file answers false.
bool ReportedAsExcluded(const std::string& path, const std::string& root, const std::string& name, bool folder)
{
    return !isTopIgnoreFile(path, root, name, folder);
}

std::shared_ptr<const TExclusions> LoadExclusions(const std::string& chosen, const std::string& updaterName,
                                                  const std::vector<std::string>& extra)
{
    auto exclusions = std::make_shared<TExclusions>();
    // An empty chosen folder, a missing ignore file or a folder with that name each yield no file
    // patterns. The extra patterns still apply.
    if (!chosen.empty()) {
        const std::string ignoreFile = IncludeTrailingSeparator(chosen) + kIgnoreFileName;
        const auto found = FindPath(ignoreFile);
        if (found && !found->IsFolder()) {
            try {
                exclusions->AddFileText(ReadWholeFile(ignoreFile), kIgnoreFileName);
            } catch (const std::exception& e) {
                // A read or parse failure is raised naming the ignore file. An EBuildError from
                // parsing passes through as it is.
                RaiseAbout(ignoreFile, e);
            }
        }
    }
    for (const std::string& pattern : extra)
        exclusions->Add(pattern, "--exclude");
    // The updater is tested as a file. When the deciding rule negates an earlier pattern, which
    // brings the updater back in, the build goes on.
    if (const TExclusionRule* rule = exclusions->DecidingRule(updaterName, false); rule && !rule->Negated)
        throw EBuildError("The pattern \"" + Printable(rule->Text) + "\" (" + rule->Source + ") would exclude the updater " +
                          Printable(updaterName) + ", which every update set holds.");
    return exclusions;
}

void RaiseAbout(const std::string& path, const std::exception& error)
{
    // The existing EBuildError is thrown again by copy, keeping its text without another path
    // prefix.
    if (const auto* refused = dynamic_cast<const EBuildError*>(&error))
        throw *refused;
    throw EBuildError(Printable(path) + ": " + RuntimeText(error), path);
}

}  // namespace tarnwick
