// settings_file.h -- tarnwick.ini: what a publisher would otherwise repeat on every command
// line, kept in the working folder beside Upload/ (or named by --config FILE).
//
//     # a comment (also ;)
//     [build]
//     updater = Fernpatch.exe
//     server = patch.example.net
//     codepage = 1252
//     exclude = *.log          (may be given more than once)
//     jobs = 4
//     max-memory = 1G
//     compression = fast
//     follow-links = no
//     upload = /srv/build/Upload
//     [publish]
//     target = sftp://deploy@patch.example.net/srv/client/   (may be given more than once)
//     identity = ~/.ssh/deploy_key
//     known-hosts = ~/.ssh/known_hosts
//     ca-file = /etc/ssl/our-ca.pem
//     endpoint-url = https://s3.example.net
//     region = eu-central-1
//     jobs = 4
//
// The file is read here into texts by section and key; each program checks the values as it
// checks its options and names the file and line of a bad one. Options on the command line win
// over the file, the file over the defaults. A password never belongs in it: a key for one, or
// a target URL holding one, is refused.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace tarnwick {

inline constexpr const char* kSettingsFileName = "tarnwick.ini";

// An error in the settings file: "FILE:LINE: what".
class ESettingsError : public Exception {
public:
    using Exception::Exception;
};

struct TSetting {
    std::string Value;
    int Line = 0;
};

class TSettingsFile {
public:
    // No file: every look-up gives nothing.
    TSettingsFile() = default;

    // Reads the file at path; raises ESettingsError for a line that is not a section, a
    // "key = value" or a comment, an unknown section or key, a key given twice that is given
    // once, and a password. Raises ESettingsError naming the file when it cannot be read.
    static TSettingsFile Read(const std::string& path);
    // The file --config names (it must exist), else tarnwick.ini in the working folder when
    // there is one, else no file.
    static TSettingsFile Find(const std::string& configOption);

    bool Present() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // The value of key in section ("build", "publish"); the values, in order, of a key given
    // more than once (exclude).
    const TSetting* Get(const std::string& section, const std::string& key) const;
    std::vector<std::string> All(const std::string& section, const std::string& key) const;
    std::vector<TSetting> AllSettings(const std::string& section, const std::string& key) const;
    // "FILE:LINE: " + what, for a value's error.
    std::string Where(const TSetting& setting) const;
    [[noreturn]] void RaiseAbout(const TSetting& setting, const std::string& what) const;

private:
    std::string path_;
    std::map<std::string, std::map<std::string, std::vector<TSetting>>> sections_;
};

// A yes-or-no value: yes, true, on, 1 or no, false, off, 0 (any case); nothing for another word.
std::optional<bool> YesOrNo(const std::string& value);

// The path with a leading "~/" (or "~\" on Windows) taken as the home folder, as a shell would.
std::string ExpandHome(const std::string& path);

}  // namespace tarnwick
