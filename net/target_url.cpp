// target_url.cpp -- splitting a target URL.
#include "net/target_url.h"

#include "net/url.h"

#include <cctype>

namespace tarnwick::net {
namespace {

struct TSchemeInfo {
    const char* Prefix;
    TTargetScheme Scheme;
    int Port;
};

constexpr TSchemeInfo kSchemes[] = {
    {"ftp://", TTargetScheme::Ftp, 21},
    {"ftpes://", TTargetScheme::Ftpes, 21},
    {"ftps://", TTargetScheme::Ftps, 990},
    {"sftp://", TTargetScheme::Sftp, 22},
    {"s3://", TTargetScheme::S3, 0},
};

}  // namespace

bool LooksLikeTargetUrl(const std::string& text)
{
    for (const TSchemeInfo& scheme : kSchemes)
        if (text.rfind(scheme.Prefix, 0) == 0)
            return true;
    return false;
}

std::optional<TTargetUrl> ParseTargetUrl(const std::string& text, std::string& why)
{
    const TSchemeInfo* scheme = nullptr;
    for (const TSchemeInfo& candidate : kSchemes)
        if (text.rfind(candidate.Prefix, 0) == 0)
            scheme = &candidate;
    if (!scheme) {
        why = "it is not an ftp://, ftpes://, ftps://, sftp:// or s3:// URL";
        return std::nullopt;
    }
    TTargetUrl url;
    url.Scheme = scheme->Scheme;
    url.SchemeText = std::string(scheme->Prefix, std::string(scheme->Prefix).size() - 3);
    url.Port = scheme->Port;
    std::string rest = text.substr(std::string(scheme->Prefix).size());
    // This is tested before any decoding, so a literal "?" or "#" anywhere after the scheme is
    // rejected, while "%3F" in the path passes as a decoded "?".
    if (rest.find_first_of("?#") != std::string::npos) {
        why = "a target URL has no query or fragment";
        return std::nullopt;
    }
    // The authority runs to the first "/". Without one, everything is the authority and the path
    // is empty.
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    // The last "@" ends the login, so any ":" before it, even inside an "@"-bearing user name,
    // counts as a password and is refused.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        if (userInfo.find(':') != std::string::npos) {
            why = "a password never goes on the command line: set TARNWICK_PASSWORD or use the netrc file";
            return std::nullopt;
        }
        const auto user = PercentDecoded(userInfo);
        if (!user || user->empty()) {
            why = "the user name is not a valid URL part";
            return std::nullopt;
        }
        url.User = *user;
        authority = authority.substr(at + 1);
    }
    std::size_t portColon = std::string::npos;
    // A bracketed host keeps its brackets in Host, and only a ":port" may follow "]".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            why = "the host's address is not closed by \"]\"";
            return std::nullopt;
        }
        url.Host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                why = "the host is followed by something other than a port";
                return std::nullopt;
            }
            portColon = close + 1;
        }
    } else {
        // Otherwise the first ":" splits host from port; with none, npos keeps the whole authority
        // as host.
        portColon = authority.find(':');
        url.Host = authority.substr(0, portColon);
    }
    if (url.Host.empty()) {
        why = "the URL names no host";
        return std::nullopt;
    }
    if (portColon != std::string::npos) {
        const std::string port = authority.substr(portColon + 1);
        // The length test comes before std::stoi so it cannot overflow: "65536" passes the length
        // test but fails the range, and "0" fails too.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) < 1 || std::stoi(port) > 65535) {
            why = "the port must be a number from 1 to 65535";
            return std::nullopt;
        }
        url.Port = std::stoi(port);
    }
    const auto folder = PercentDecoded(path);
    if (!folder) {
        why = "the path holds a \"%\" that is not followed by two hexadecimal digits";
        return std::nullopt;
    }
    // The check runs after decoding, so an encoded "%0A" is caught as well.
    for (const char c : *folder)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            why = "the path holds a control character";
            return std::nullopt;
        }
    url.Folder = *folder;
    url.EncodedFolder = path;
    // Both forms get the "/" so they stay parallel: "www" becomes "www/" and "www/". An empty
    // folder stays empty.
    if (!url.Folder.empty() && url.Folder.back() != '/') {
        url.Folder += '/';
        url.EncodedFolder += '/';
    }
    if (url.Scheme == TTargetScheme::S3) {
        // The bucket's name as the stores allow it; credentials never come with the URL.
        if (!url.User.empty()) {
            why = "s3:// takes no user: the credentials come from the environment (AWS_ACCESS_KEY_ID) or ~/.aws/credentials";
            return std::nullopt;
        }
        // A bucket takes no port, at most 63 characters, and only the characters listed; upper
        // case fails.
        if (portColon != std::string::npos || url.Host.size() > 63 ||
            url.Host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_") != std::string::npos) {
            why = "s3://BUCKET/PREFIX/ names a bucket (lower-case letters, digits, \".\", \"-\"); the store's address "
                  "goes in --endpoint-url";
            return std::nullopt;
        }
    }
    if (url.Scheme == TTargetScheme::Sftp) {
        // No folder would be the server's root, which rsync, scp and rclone never take "host:" for:
        // the two forms that name one are shown instead.
        if (url.Folder.find_first_not_of('/') == std::string::npos) {
            const std::string shown = "sftp://" + rest.substr(0, slash);
            why = "the URL names no folder, and the server's root is no place for a set: publish to " + shown +
                  "/srv/www/patch/ (a folder from the server's root) or " + shown +
                  "/~/patch/ (below the login's home folder)";
            return std::nullopt;
        }
        // sftp://host/srv/www/ is /srv/www/; sftp://host/~/www/ is www/ below the login folder.
        if (url.Folder.rfind("~/", 0) == 0)
            url.Folder = url.Folder.substr(2);
        else
            url.Folder = "/" + url.Folder;
    }
    return url;
}

std::string DisplayUrl(const TTargetUrl& url)
{
    const bool ownPort = url.Scheme == TTargetScheme::S3 || (url.Scheme == TTargetScheme::Ftps && url.Port == 990) ||
                         (url.Scheme == TTargetScheme::Sftp && url.Port == 22) ||
                         ((url.Scheme == TTargetScheme::Ftp || url.Scheme == TTargetScheme::Ftpes) && url.Port == 21);
    // Built from Host alone, so the user name never appears.
    std::string shown = url.SchemeText + "://" + url.Host;
    if (!ownPort)
        shown.append(":").append(std::to_string(url.Port));
    // EncodedFolder keeps the percent-encoding as written, so a decoded control byte cannot reach
    // a message.
    return shown.append("/").append(url.EncodedFolder);
}

}  // namespace tarnwick::net
