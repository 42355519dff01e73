// target_url.h -- a publishing target given as a URL: ftp://, ftpes://, ftps:// or sftp://,
// [USER@]HOST[:PORT]/PATH/; or s3://BUCKET/PREFIX/.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::net {

enum class TTargetScheme { Ftp, Ftpes, Ftps, Sftp, S3 };

struct TTargetUrl {
    TTargetScheme Scheme = TTargetScheme::Ftp;
    std::string SchemeText;  // "ftp" ...
    std::string User;        // decoded; empty when the URL names none
    std::string Host;        // as written (an IPv6 address keeps its brackets); s3://: the bucket
    int Port = 0;            // the scheme's own when the URL names none
    // The folder, decoded, with "/" at its end unless empty. FTP: relative to the login folder
    // as curl reads it ("%2F" at the start makes it absolute). SFTP: absolute, or relative to
    // the login folder when it starts with "~/". s3://: the keys' prefix.
    std::string Folder;
    std::string EncodedFolder;  // the same as written in the URL, after the host's "/"
};

// True when text starts with one of the schemes above.
bool LooksLikeTargetUrl(const std::string& text);
// The URL's parts; nothing, with why set, when it is not one Tarnwick can publish to (a
// password in it, a query, a bad port, control characters in the path).
std::optional<TTargetUrl> ParseTargetUrl(const std::string& text, std::string& why);
// The URL without the user's name, for messages.
std::string DisplayUrl(const TTargetUrl& url);

}  // namespace tarnwick::net
