// target_factory.cpp -- a TARGET read, checked and opened: each protocol's entry is here.
#include "net/target_factory.h"

#include "net/folder/folder_target.h"
#include "net/ftp/ftp_target.h"
#include "net/s3/s3_target.h"
#include "net/sftp/sftp_target.h"
#include "net/url.h"
#include "publish/publish.h"
#include "runtime/filesystem.h"
#include "runtime/printable.h"

namespace tarnwick::net {

namespace {

bool isTls(TTargetScheme scheme) { return scheme == TTargetScheme::Ftpes || scheme == TTargetScheme::Ftps; }

}  // namespace

namespace {

// The text as typed, less a password: what stands between the scheme (or the start) and the
// last "@" is a login, of which only the user is shown.
std::string typedLessPassword(const std::string& text)
{
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos)
        return Printable(text);
    std::size_t start = 0;
    if (const std::size_t colon = text.find(":/"); colon != std::string::npos && colon < at)
        start = text.find_first_not_of('/', colon + 1);
    const std::size_t password = text.find(':', start);
    if (password == std::string::npos || password > at)
        return Printable(text);
    return Printable(text.substr(0, password) + text.substr(at));
}

}  // namespace

std::optional<std::string> MistypedTarget(const std::string& given)
{
    // A scheme with one slash: "sftp:/host/x/", "s3:/bucket/".
    for (const char* scheme : {"ftp", "ftpes", "ftps", "sftp", "s3"}) {
        const std::string prefix = std::string(scheme) + ":/";
        if (given.rfind(prefix, 0) == 0 && given.size() > prefix.size() && given[prefix.size()] != '/')
            return typedLessPassword(given) + ": a URL has two slashes after its scheme: " +
                   typedLessPassword(prefix + "/" + given.substr(prefix.size()));
    }
    // scp's form, USER@HOST:PATH.
    const std::size_t at = given.rfind('@');
    const std::size_t colon = at == std::string::npos ? std::string::npos : given.find(':', at);
    if (colon != std::string::npos && given.find_first_of("/\\") > at) {
        const std::string path = given.substr(colon + 1);
        std::string url = "sftp://" + typedLessPassword(given.substr(0, colon)) +
                          (path.rfind('/', 0) == 0 ? path : "/~/" + path);
        if (url.back() != '/')
            url += '/';
        return typedLessPassword(given) + " is written as scp writes a target: publish to " + url +
               " (a password goes in TARNWICK_PASSWORD or the netrc file)";
    }
    // Another scheme with one slash, or a login before a host ("user:password@host"): no
    // folder to make.
    const std::size_t schemeColon = given.find(':');
    const bool scheme = schemeColon != std::string::npos && schemeColon >= 2 &&
                        given.find_first_of("/\\") > schemeColon;  // "ftp:/x", not C:\x
    if (at != std::string::npos || scheme)
        return typedLessPassword(given) + " is neither a folder nor an ftp://, ftpes://, ftps://, sftp:// or s3:// URL";
    return std::nullopt;
}

std::optional<TTargetAddress> ReadTarget(const std::string& given, std::string& why)
{
    TTargetAddress address{given, std::nullopt};
    if (LooksLikeTargetUrl(given)) {
        std::string problem;
        address.Url = ParseTargetUrl(given, problem);
        if (!address.Url) {
            why = ShownUrl(given) + ": " + problem;
            return std::nullopt;
        }
        return address;
    }
    if (given.find("://") != std::string::npos) {
        why = ShownUrl(given) + " is neither a folder nor an ftp://, ftpes://, ftps://, sftp:// or s3:// URL";
        return std::nullopt;
    }
    // A folder that is not there yet is made by the publish, with its parents, as the network
    // targets make theirs; what cannot become one is refused here.
    if (DirectoryExists(given))
        return address;
    if (const auto mistyped = MistypedTarget(given)) {
        why = *mistyped;
        return std::nullopt;
    }
    if (EntryKindOf(given) != TEntryKind::None) {
        why = ShownUrl(given) + " is not a folder (something else stands there)";
        return std::nullopt;
    }
    return address;
}

std::string ShownTarget(const TTargetAddress& address)
{
    return address.Url ? ShownUrl(address.Given) : Printable(address.Given);
}

namespace {

bool isSftp(TTargetScheme scheme) { return scheme == TTargetScheme::Sftp; }
bool isS3(TTargetScheme scheme) { return scheme == TTargetScheme::S3; }

// Whether one of the targets is a URL of a scheme fits takes.
bool anyTarget(const std::vector<TTargetAddress>& addresses, bool (*fits)(TTargetScheme))
{
    for (const TTargetAddress& address : addresses)
        if (address.Url && fits(address.Url->Scheme))
            return true;
    return false;
}

// The kind of target a setting of [publish] is for: in words, and which schemes are of it.
struct TSettingKind {
    const char* Words;
    bool (*Fits)(TTargetScheme);
};

std::optional<TSettingKind> kindOfSetting(const std::string& key)
{
    if (key == "identity" || key == "known-hosts")
        return TSettingKind{"sftp://", isSftp};
    if (key == "ca-file")
        return TSettingKind{"ftpes:// and ftps://", isTls};
    if (key == "endpoint-url" || key == "region")
        return TSettingKind{"s3://", isS3};
    return std::nullopt;
}

}  // namespace

std::string TargetKindOfSetting(const std::string& key)
{
    const auto kind = kindOfSetting(key);
    return kind ? kind->Words : std::string();
}

bool SettingFitsTargets(const std::string& key, const std::vector<TTargetAddress>& addresses)
{
    const auto kind = kindOfSetting(key);
    return !kind || anyTarget(addresses, kind->Fits);
}

std::optional<std::string> MisplacedOptions(const std::vector<TTargetAddress>& addresses, const TNetworkOptions& options)
{
    if (!anyTarget(addresses, isSftp) && options.Sftp.Given())
        return "--identity, --known-hosts and --ssh are for sftp:// targets";
    if (!anyTarget(addresses, isTls) && options.Ftp.Given())
        return "--ca-file is for ftpes:// and ftps:// targets";
    if (!anyTarget(addresses, isS3) && options.S3.Given())
        return "--endpoint-url, --region and --s3-addressing are for s3:// targets";
    if (const std::string& endpoint = options.S3.EndpointUrl;
        !endpoint.empty() && endpoint.rfind("http://", 0) != 0 && endpoint.rfind("https://", 0) != 0)
        return "--endpoint-url: " + ShownUrl(endpoint) + " names no scheme: write https://" + ShownUrl(endpoint) +
               " (or http:// for a store on this machine or your own network)";
    return std::nullopt;
}

bool IsOnThisMachine(const TTargetAddress& address) { return !address.Url || IsLoopbackHost(address.Url->Host); }

std::unique_ptr<IPublishTarget> OpenTarget(const TTargetAddress& address, TNetworkOptions& options,
                                           const TAskPassword& ask)
{
    if (!address.Url)
        return std::make_unique<TFolderTarget>(address.Given);
    const TTargetUrl& url = *address.Url;
    if (url.Scheme == TTargetScheme::S3) {
        std::string why;
        const auto credentials = FindS3Credentials(why);
        if (!credentials)
            throw ELoginError(DisplayUrl(url) + ": " + why);
        return OpenS3Target(url, options, *credentials);
    }
    // ssh asks for a password itself (on the terminal) when keys do not do.
    const bool sftp = url.Scheme == TTargetScheme::Sftp;
    options.Login = FindLogin(url.Host, url.User, sftp ? TAskPassword() : ask);
    if (!LoginIsClean(options.Login))
        throw ELoginError(DisplayUrl(url) + ": the user name or the password holds a control character "
                                            "(a line break, a tab)");
    switch (url.Scheme) {
    case TTargetScheme::Sftp:
        return OpenSftpTarget(url, options);
    case TTargetScheme::Ftp:
        if (options.Login.Password && options.OnWarning)
            options.OnWarning("ftp:// sends the password in clear; use ftpes:// where the server offers TLS");
        return OpenFtpTarget(url, options);
    case TTargetScheme::Ftpes:
    case TTargetScheme::Ftps:
        return OpenFtpTarget(url, options);
    case TTargetScheme::S3:
        break;
    }
    throw ETargetError(TTargetFault::Protocol, DisplayUrl(url), "no target speaks this scheme");
}

}  // namespace tarnwick::net
