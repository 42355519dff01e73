// s3_credentials.h -- object storage credentials found as the AWS command-line tools find them:
// the environment (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN), then the
// profile (AWS_PROFILE, else "default") of the shared credentials file
// (AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials); the region from AWS_REGION,
// AWS_DEFAULT_REGION, else the profile's in the config file (AWS_CONFIG_FILE, else
// ~/.aws/config). Never from tarnwick.ini or the URL.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::net {

struct TS3Credentials {
    std::string AccessKey;
    std::string SecretKey;
    std::string SessionToken;  // empty when there is none
    std::string Region;        // empty when nothing names one
    std::string Source;        // where they were found, for -v and messages
};

// The credentials; nothing, with why saying where they were looked for, when none are found.
std::optional<TS3Credentials> FindS3Credentials(std::string& why);

// The value of key in section of an AWS-style INI text ("[default]", "[profile NAME]"); empty
// when it has none.
std::string AwsIniValue(const std::string& text, const std::string& section, const std::string& key);

}  // namespace tarnwick::net
