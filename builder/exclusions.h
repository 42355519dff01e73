// exclusions.h -- the files and folders a build leaves out: patterns in gitignore syntax from
// tarnwick.ignore at the top of the chosen folder and from the command line.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// The file of exclusion patterns at the top of the chosen folder; never packed itself.
inline constexpr const char* kIgnoreFileName = "tarnwick.ignore";

// One pattern: "#" starts a comment line, "!" includes again what an earlier pattern excluded,
// a trailing "/" matches folders only, a "/" at the start or inside anchors the pattern at the
// top of the chosen folder (without one it matches a name at any depth), "*" and "?" match
// within a name, "**" across folders, "[...]" a class of characters, "\" takes the next
// character as it is. Letter case is ignored, as Windows ignores it.
struct TExclusionRule {
    std::string Text;    // as written, for messages
    std::string Source;  // where it was written: "tarnwick.ignore line 3", "--exclude"
    std::string Glob;    // the pattern without "!", the anchoring "/" and the trailing "/"
    bool Negated = false;
    bool FoldersOnly = false;
    bool Anchored = false;
};

class TExclusions {
public:
    // Adds one pattern; blank lines and comments add nothing.
    void Add(const std::string& pattern, const std::string& source);
    // Adds every line of a tarnwick.ignore file's bytes (LF or CR LF line ends).
    void AddFileText(const std::string& text, const std::string& fileName);

    bool Empty() const { return rules_.empty(); }

    // The rule that decides whether the entry at relative (below the chosen folder, "/"
    // between folders) is left out: the last rule that matches it, or null when none does.
    // The entry is excluded when that rule is not negated. The walks ask this of every entry
    // they meet, folders first, so that nothing below an excluded folder is met at all.
    const TExclusionRule* DecidingRule(const std::string& relative, bool folder) const;
    bool Excluded(const std::string& relative, bool folder) const;

private:
    std::vector<TExclusionRule> rules_;
};

// Whether text matches the glob (the syntax above, without "!" or anchoring), ignoring case.
bool GlobMatches(const std::string& glob, const std::string& text);

}  // namespace tarnwick
