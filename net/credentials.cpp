// credentials.cpp -- TARNWICK_PASSWORD, the netrc file and the one asked, in that order.
#include "net/credentials.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "runtime/filesystem.h"
#include "runtime/printable.h"
#include "runtime/stream.h"

namespace tarnwick::net {

std::string NetrcPath()
{
    if (const char* file = std::getenv("NETRC"); file && *file)
        return file;
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
    return std::string(home ? home : ".") + "\\_netrc";
#else
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.netrc";
#endif
}

namespace {

// A netrc file's words as curl reads them: separated by white space; a word in double quotes may
// hold spaces and the escapes \" \\ \n \r \t; a word starting with # ends its line; a
// "macdef" body runs to the next empty line and holds no entries.
std::vector<std::string> netrcTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::istringstream lines(text);
    std::string line;
    bool inMacro = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (inMacro) {
            inMacro = !line.empty();
            continue;
        }
        std::size_t at = 0;
        while (at < line.size()) {
            if (line[at] == ' ' || line[at] == '\t') {
                ++at;
                continue;
            }
            if (line[at] == '#')
                break;
            std::string word;
            if (line[at] == '"') {
                for (++at; at < line.size() && line[at] != '"'; ++at) {
                    if (line[at] == '\\' && at + 1 < line.size()) {
                        const char escaped = line[++at];
                        word += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
                    } else {
                        word += line[at];
                    }
                }
                ++at;  // the closing quote
            } else {
                while (at < line.size() && line[at] != ' ' && line[at] != '\t')
                    word += line[at++];
            }
            if (word == "macdef") {
                inMacro = true;
                break;
            }
            tokens.push_back(std::move(word));
        }
    }
    return tokens;
}

}  // namespace

std::optional<TLogin> NetrcLogin(const std::string& netrcText, const std::string& host, const std::string& user)
{
    const std::vector<std::string> tokens = netrcTokens(netrcText);
    std::optional<TLogin> matched;
    std::optional<TLogin> fallback;
    for (std::size_t i = 0; i < tokens.size();) {
        const bool isDefault = tokens[i] == "default";
        if (tokens[i] != "machine" && !isDefault) {
            ++i;
            continue;
        }
        const std::string machine = isDefault ? std::string() : (i + 1 < tokens.size() ? tokens[i + 1] : "");
        i += isDefault ? 1 : 2;
        TLogin entry;
        for (; i + 1 < tokens.size() && tokens[i] != "machine" && tokens[i] != "default"; i += 2) {
            if (tokens[i] == "login")
                entry.User = tokens[i + 1];
            else if (tokens[i] == "password")
                entry.Password = tokens[i + 1];
        }
        const bool userFits = user.empty() || entry.User.empty() || entry.User == user;
        if (!userFits)
            continue;
        if (!isDefault && machine == host && !matched)
            matched = entry;
        else if (isDefault && !fallback)
            fallback = entry;
    }
    return matched ? matched : fallback;
}

TLogin FindLogin(const std::string& host, const std::string& user, const TAskPassword& ask)
{
    TLogin login{user, std::nullopt};
    std::optional<TLogin> fromNetrc;
    const std::string netrc = NetrcPath();
    if (FileExists(netrc)) {
        try {
            fromNetrc = NetrcLogin(ReadWholeFile(netrc, 1 << 20), host, user);
        } catch (const std::exception&) {
            // An unreadable netrc file is as none.
        }
        // As the classic ftp client: a password that others may read is no secret any more.
        if (fromNetrc && fromNetrc->Password && OthersMayRead(netrc))
            throw ELoginError(Printable(netrc) + ": others can read this file and it holds a password; make it "
                              "private (chmod 600 " + Printable(netrc) + ") or remove the password");
    }
    if (login.User.empty() && fromNetrc)
        login.User = fromNetrc->User;
    // An empty TARNWICK_PASSWORD (a CI secret that is not set) counts as none.
    if (const char* password = std::getenv("TARNWICK_PASSWORD"); password && *password)
        login.Password = password;
    else if (fromNetrc && fromNetrc->Password)
        login.Password = fromNetrc->Password;
    else if (ask && !login.User.empty())
        login.Password = ask(login.User + "@" + host + "'s password: ");
    return login;
}

bool LoginIsClean(const TLogin& login)
{
    const auto clean = [](const std::string& text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return false;
        return true;
    };
    return clean(login.User) && (!login.Password || clean(*login.Password));
}

}  // namespace tarnwick::net
