// exclusions.cpp -- gitignore-style patterns matched against paths below the chosen folder.
#include "builder/exclusions.h"

#include <cstddef>

namespace tarnwick {
namespace {

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches a "[...]" class at glob[g] against c; sets g past the class. A class that is not
// closed is taken as a literal "[".
bool classMatches(const std::string& glob, std::size_t& g, char c, bool& isClass)
{
    std::size_t i = g + 1;
    bool negated = false;
    if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
        negated = true;
        ++i;
    }
    const std::size_t first = i;
    bool matched = false;
    while (i < glob.size() && (glob[i] != ']' || i == first)) {
        char low = glob[i];
        if (low == '\\' && i + 1 < glob.size())
            low = glob[++i];
        char high = low;
        if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
            high = glob[i + 2];
            if (high == '\\' && i + 3 < glob.size())
                high = glob[++i + 2];
            i += 2;
        }
        const char f = folded(c);
        if ((f >= folded(low) && f <= folded(high)) || (c >= low && c <= high))
            matched = true;
        ++i;
    }
    if (i >= glob.size()) {
        isClass = false;
        return false;
    }
    isClass = true;
    g = i + 1;
    return c != '/' && matched != negated;
}

bool matchFrom(const std::string& glob, std::size_t g, const std::string& text, std::size_t t)
{
    while (g < glob.size()) {
        const char p = glob[g];
        if (p == '*') {
            const bool doubleStar = g + 1 < glob.size() && glob[g + 1] == '*';
            if (doubleStar) {
                std::size_t after = g + 2;
                // "**/" also matches no folder at all: "a/**/b" matches "a/b".
                if (after < glob.size() && glob[after] == '/') {
                    if (matchFrom(glob, after + 1, text, t))
                        return true;
                }
                for (std::size_t k = t; k <= text.size(); ++k)
                    if (matchFrom(glob, after, text, k))
                        return true;
                return false;
            }
            for (std::size_t k = t; k <= text.size(); ++k) {
                if (matchFrom(glob, g + 1, text, k))
                    return true;
                if (k < text.size() && text[k] == '/')
                    break;
            }
            return false;
        }
        if (t >= text.size())
            return false;
        if (p == '?') {
            if (text[t] == '/')
                return false;
            ++g;
            ++t;
            continue;
        }
        if (p == '[') {
            bool isClass = false;
            std::size_t next = g;
            const bool matched = classMatches(glob, next, text[t], isClass);
            if (isClass) {
                if (!matched)
                    return false;
                g = next;
                ++t;
                continue;
            }
        }
        char literal = p;
        if (p == '\\' && g + 1 < glob.size())
            literal = glob[++g];
        if (folded(literal) != folded(text[t]))
            return false;
        ++g;
        ++t;
    }
    return t == text.size();
}

std::string trimmedLine(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Trailing spaces are dropped unless a "\" keeps the last one.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
        line.pop_back();
    return line;
}

}  // namespace

bool GlobMatches(const std::string& glob, const std::string& text) { return matchFrom(glob, 0, text, 0); }

void TExclusions::Add(const std::string& pattern, const std::string& source)
{
    const std::string line = trimmedLine(pattern);
    if (line.empty() || line[0] == '#')
        return;
    TExclusionRule rule;
    rule.Text = line;
    rule.Source = source;
    std::string glob = line;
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
    if (!glob.empty() && glob[0] == '/') {
        rule.Anchored = true;
        while (!glob.empty() && glob[0] == '/')
            glob.erase(0, 1);
    }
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
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        if (rule->FoldersOnly && !folder)
            continue;
        if (GlobMatches(rule->Glob, rule->Anchored ? relative : name))
            return &*rule;
    }
    return nullptr;
}

bool TExclusions::Excluded(const std::string& relative, bool folder) const
{
    const TExclusionRule* rule = DecidingRule(relative, folder);
    return rule != nullptr && !rule->Negated;
}

}  // namespace tarnwick
