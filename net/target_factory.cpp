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
    // Shown as a URL is: a target mistyped (scp's user:password@host:/path, a slash too few)
    // may hold a password, and is no folder to make.
    const std::size_t at = given.rfind('@');
    const std::size_t colon = given.find(':');
    const bool scheme = colon != std::string::npos && colon >= 2 &&
                        given.find_first_of("/\\") > colon;  // "ftp:/x", not C:\x
    if (at != std::string::npos || scheme) {
        why = ShownUrl(given) + " is not a folder";
        if (at != std::string::npos && given.find(':', at) != std::string::npos)
            why += " (written as scp writes a target? publish to sftp://USER@HOST/PATH/; a password goes in "
                   "TARNWICK_PASSWORD or the netrc file)";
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
