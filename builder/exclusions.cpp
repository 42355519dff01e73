// exclusions.cpp -- gitignore-style patterns matched against paths below the chosen folder.
#include "builder/exclusions.h"

#include "runtime/compare.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {
namespace {

constexpr char folded(char c) { return AsciiLower(c); }

// Matches a "[...]" class at glob[g] against c; sets g past the class. A class that is not
// closed is taken as a literal "[".
bool classMatches(const std::string& glob, std::size_t& g, char c, bool& isClass)
{
    // The scan starts after the '['; a leading '!' or '^' negates the class.
    std::size_t i = g + 1;
    bool negated = false;
    if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
        negated = true;
        ++i;
    }
    const std::size_t first = i;
    bool matched = false;
    // A ']' right after the '[' (or after '[!') is a member and does not close the class, so
    // "[]a]" matches ']' or 'a'.
    while (i < glob.size() && (glob[i] != ']' || i == first)) {
        char low = glob[i];
        if (low == '\\' && i + 1 < glob.size())
            low = glob[++i];
        char high = low;
        // A '-' makes a range only when a character other than ']' follows it; in "[a-]" the '-'
        // is a member of its own.
        if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
            high = glob[i + 2];
            if (high == '\\' && i + 3 < glob.size())
                high = glob[++i + 2];
            i += 2;
        }
        const char f = folded(c);
        // Both the folded and the raw bounds are tried, so "[A-Z]" also matches 'q' once both
        // sides are folded.
        if ((f >= folded(low) && f <= folded(high)) || (c >= low && c <= high))
            matched = true;
        ++i;
    }
    // No closing ']' was found: the caller then matches the '[' as a literal character.
    if (i >= glob.size()) {
        isClass = false;
        return false;
    }
    isClass = true;
    g = i + 1;
    // A class never matches '/', even when negated, so it cannot cross folders.
    return c != '/' && matched != negated;
}

// The matcher: glob from g against text from t. Stars make it try several ways; the outcome of
// each (g, t) is remembered, so that a pattern of many stars costs glob length × text length
// steps at most, never an exponential search.
class TMatcher {
public:
    // The memo table is kept only for globs with two stars or more. With one star each position is
    // tried once, so remembering would gain nothing.
    TMatcher(const std::string& glob, const std::string& text)
        : glob_(glob), text_(text), remember_(std::count(glob.begin(), glob.end(), '*') > 1)
    {
    }

    bool Matches(std::size_t g, std::size_t t)
    {
        if (!remember_)
            return match(g, t);  // one star at most: no search to repeat
        std::uint8_t& seen = memo(g, t);
        if (seen != kUnknown)
            return seen == kYes;
        const bool result = match(g, t);
        memo(g, t) = result ? kYes : kNo;
        return result;
    }

private:
    static constexpr std::uint8_t kUnknown = 0, kYes = 1, kNo = 2;

    std::uint8_t& memo(std::size_t g, std::size_t t)
    {
        // The table of (glob length + 1) × (text length + 1) bytes is allocated on first use only.
        if (memo_.empty())
            memo_.assign((glob_.size() + 1) * (text_.size() + 1), kUnknown);
        return memo_[g * (text_.size() + 1) + t];
    }

    bool match(std::size_t g, std::size_t t)
    {
        while (g < glob_.size()) {
            const char p = glob_[g];
            if (p == '*') {
                if (g + 1 < glob_.size() && glob_[g + 1] == '*') {
                    const std::size_t after = g + 2;
                    // "**/" also matches no folder at all: "a/**/b" matches "a/b".
                    if (after < glob_.size() && glob_[after] == '/' && Matches(after + 1, t))
                        return true;
                    // A "**" tries every end position, '/' included, so it can span any number of
                    // folders.
                    for (std::size_t k = t; k <= text_.size(); ++k)
                        if (Matches(after, k))
                            return true;
                    return false;
                }
                // A single star tries each extent from empty upward but stops after a '/'. With
                // "*.txt" against "a/b.txt" it tries 0 and 1 characters, then stops, so "*" never
                // crosses a folder.
                for (std::size_t k = t; k <= text_.size(); ++k) {
                    if (Matches(g + 1, k))
                        return true;
                    if (k < text_.size() && text_[k] == '/')
                        break;
                }
                return false;
            }
            // A non-star glob character needs a text character, so a text that has run out fails
            // here.
            if (t >= text_.size())
                return false;
            if (p == '?') {
                if (text_[t] == '/')
                    return false;
                ++g;
                ++t;
                continue;
            }
            if (p == '[') {
                bool isClass = false;
                std::size_t next = g;
                const bool matched = classMatches(glob_, next, text_[t], isClass);
                if (isClass) {
                    if (!matched)
                        return false;
                    g = next;
                    ++t;
                    continue;
                }
            }
            // A backslash takes the next character literally. A lone trailing backslash is matched
            // as itself.
            char literal = p;
            if (p == '\\' && g + 1 < glob_.size())
                literal = glob_[++g];
            if (folded(literal) != folded(text_[t]))
                return false;
            ++g;
            ++t;
        }
        // Success needs the text used up as well as the glob: "a" does not match "ab".
        return t == text_.size();
    }

    const std::string& glob_;
    const std::string& text_;
    const bool remember_;
    std::vector<std::uint8_t> memo_;
};

std::string trimmedLine(std::string line)
{
    // The CR of a CR LF line end goes first, so the trailing-space rule sees the real end of the
    // line.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Trailing spaces are dropped unless a "\" keeps the last one.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
        line.pop_back();
    return line;
}

}  // namespace

bool GlobMatches(const std::string& glob, const std::string& text) { return TMatcher(glob, text).Matches(0, 0); }

void TExclusions::Add(const std::string& pattern, const std::string& source)
{
    const std::string line = trimmedLine(pattern);
    if (line.empty() || line[0] == '#')
        return;
    TExclusionRule rule;
    rule.Text = line;
    rule.Source = source;
    std::string glob = line;
    // The '!' is taken before anything else, so a pattern "\!x" keeps its '!' as a literal and is
    // not negated.
    if (glob[0] == '!') {
        rule.Negated = true;
        glob.erase(0, 1);
    } else if (glob.size() >= 2 && glob[0] == '\\' && (glob[1] == '!' || glob[1] == '#')) {
        glob.erase(0, 1);
    }
    if (!glob.empty() && glob.back() == '/') {
        rule.FoldersOnly = true;
        while (!glob.empty() && glob.back() == '/')
            glob.pop_back();
    }
    // Example: "!/build/" gives Negated, FoldersOnly and Anchored with Glob "build". A pattern
    // made only of slashes, or a lone "!", leaves an empty glob and adds no rule.
    if (!glob.empty() && glob[0] == '/') {
        rule.Anchored = true;
        while (!glob.empty() && glob[0] == '/')
            glob.erase(0, 1);
    }
    // A '/' left inside the glob also anchors, so "a/b" matches only at the top, like "/a/b".
    if (glob.find('/') != std::string::npos)
        rule.Anchored = true;
    if (glob.empty())
        return;
    rule.Glob = glob;
    rules_.push_back(std::move(rule));
}

void TExclusions::AddFileText(const std::string& text, const std::string& fileName)
{
    std::size_t start = 0;
    int lineNumber = 0;
    // The "<=" takes a last line after a final '\n'. That line is empty and Add drops it. Blank
    // lines still advance the count, so each Source names the line as an editor numbers it.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++lineNumber;
        Add(text.substr(start, end - start), fileName + " line " + std::to_string(lineNumber));
        start = end + 1;
    }
}

const TExclusionRule* TExclusions::DecidingRule(const std::string& relative, bool folder) const
{
    const std::size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    // Rules are scanned from the last one added, so a later rule overrides an earlier one. With
    // "*.log" then "!keep.log", "a/keep.log" is decided by the negated rule and is not excluded.
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        if (rule->FoldersOnly && !folder)
            continue;
        // An unanchored rule is matched against the last name only; an anchored one against the
        // whole relative path.
        if (GlobMatches(rule->Glob, rule->Anchored ? relative : name))
            return &*rule;
    }
    return nullptr;
}

bool TExclusions::Excluded(const std::string& relative, bool folder) const
{
    const TExclusionRule* rule = DecidingRule(relative, folder);
    // No deciding rule means the entry stays in.
    return rule != nullptr && !rule->Negated;
}

}  // namespace tarnwick
