// s3_credentials.cpp -- the environment, then the shared credentials and config files.
#include "net/s3/s3_credentials.h"

#include <cstdlib>

#include "runtime/filesystem.h"
#include "runtime/names.h"
#include "runtime/stream.h"
#include "runtime/sysinfo.h"

namespace tarnwick::net {
namespace {

// An unset variable and one set to empty both give "", so callers treat them alike.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Strips spaces, tabs and carriage returns from both ends; text of nothing but those gives "". For
// "  key = v\r" it gives "key = v".
std::string trimmed(const std::string& text)
{
    const std::size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos)
        return {};
    return text.substr(from, text.find_last_not_of(" \t\r") - from + 1);
}

// The variable, when set and not empty, is used as the path as it stands; else the path is
// HOME/.aws/NAME. Without a home folder the result is "", which readIfThere treats as no file.
std::string awsFile(const char* variable, const char* name)
{
    const std::string given = environment(variable);
    if (!given.empty())
        return given;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : IncludeTrailingSeparator(home) + ".aws" + kPathDelim + name;
}

// An empty path, a missing file or a read that throws all give "", so a lookup in the text finds
// nothing. The value 1 << 20 is passed to ReadWholeFile as its bound.
std::string readIfThere(const std::string& path)
{
    if (path.empty() || !FileExists(path))
        return {};
    try {
        return ReadWholeFile(path, 1 << 20);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Lines are split at "\n" and trimmed, and those starting with "#" or ";" are skipped. A key
// before any section header belongs to section "", so only a lookup in "" finds it. The first
// matching line wins, even across repeated sections. For "[profile dev]\nregion = eu-west-1",
// section "profile dev" and key "region" give "eu-west-1".
std::string AwsIniValue(const std::string& text, const std::string& section, const std::string& key)
{
    std::string current;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            current = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == section && equals != std::string::npos && trimmed(line.substr(0, equals)) == key)
            return trimmed(line.substr(equals + 1));
    }
    return {};
}

std::optional<TS3Credentials> FindS3Credentials(std::string& why)
{
    std::string profile = environment("AWS_PROFILE");
    if (profile.empty())
        profile = "default";
    const std::string configFile = awsFile("AWS_CONFIG_FILE", "config");
    const std::string config = readIfThere(configFile);
    TS3Credentials found;
    found.Region = environment("AWS_REGION");
    if (found.Region.empty())
        found.Region = environment("AWS_DEFAULT_REGION");
    if (found.Region.empty())
        found.Region = AwsIniValue(config, profile == "default" ? "default" : "profile " + profile, "region");

    found.AccessKey = environment("AWS_ACCESS_KEY_ID");
    found.SecretKey = environment("AWS_SECRET_ACCESS_KEY");
    // The environment wins only when both keys are set there. Only then is the session token taken
    // from it too.
    if (!found.AccessKey.empty() && !found.SecretKey.empty()) {
        found.SessionToken = environment("AWS_SESSION_TOKEN");
        found.Source = "the environment (AWS_ACCESS_KEY_ID)";
        return found;
    }
    const std::string credentialsFile = awsFile("AWS_SHARED_CREDENTIALS_FILE", "credentials");
    const std::string credentials = readIfThere(credentialsFile);
    // The credentials file names its sections by the bare profile name, unlike the config file.
    found.AccessKey = AwsIniValue(credentials, profile, "aws_access_key_id");
    found.SecretKey = AwsIniValue(credentials, profile, "aws_secret_access_key");
    found.SessionToken = AwsIniValue(credentials, profile, "aws_session_token");
    if (found.AccessKey.empty() || found.SecretKey.empty()) {
        // The config file may hold them too, as the AWS tools allow.
        const std::string section = profile == "default" ? "default" : "profile " + profile;
        found.AccessKey = AwsIniValue(config, section, "aws_access_key_id");
        found.SecretKey = AwsIniValue(config, section, "aws_secret_access_key");
        found.SessionToken = AwsIniValue(config, section, "aws_session_token");
        if (found.AccessKey.empty() || found.SecretKey.empty()) {
            // The message names both files. An empty path, which comes from there being no home
            // folder, is shown as the usual place.
            why = "no credentials for object storage: looked in AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, then "
                  "the profile " + profile + " of " + (credentialsFile.empty() ? "~/.aws/credentials" : credentialsFile) +
                  " and " + (configFile.empty() ? "~/.aws/config" : configFile);
            return std::nullopt;
        }
        found.Source = "the profile " + profile + " of " + configFile;
        return found;
    }
    found.Source = "the profile " + profile + " of " + credentialsFile;
    return found;
}

}  // namespace tarnwick::net
