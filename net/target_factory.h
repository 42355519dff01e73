// target_factory.h -- the one place where a TARGET becomes a publishing target: a folder on this
// machine or a mounted share, or a URL whose scheme names a protocol of the network layer (FTP
// plain, with explicit TLS or implicit TLS through libcurl; SFTP spoken over OpenSSH's ssh).
// The programs above name no protocol: they read a TARGET, check the options given for it and
// open it here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/credentials.h"
#include "net/ftp/ftp_options.h"
#include "net/s3/s3_options.h"
#include "net/sftp/sftp_options.h"
#include "net/target_url.h"
#include "publish/target.h"

namespace tarnwick::net {

struct TNetworkOptions {
    TLogin Login;  // set by OpenTarget
    TSftpOptions Sftp;
    TFtpOptions Ftp;
    TS3Options S3;
    int TimeoutSeconds = 3600;  // the longest one transfer may take
    int ConnectTimeoutSeconds = 30;  // the longest a connection with its TLS handshake and login may take
    int Connections = 4;        // connections (FTP) or sessions (SFTP) at most
    bool CanAsk = false;        // someone at a terminal may answer a prompt (ssh's password, a passphrase)
    // Told each line of the protocol, for -v: FTP's commands (the password masked) and the
    // server's replies, SFTP's requests with their paths. Called from any transfer's thread.
    std::function<void(const std::string&)> OnProtocolLine;
    // Told what the user should know before anything is sent (a password that travels in clear).
    std::function<void(const std::string&)> OnWarning;
};

// A TARGET as given, understood: a folder, or a URL of one of the schemes above.
struct TTargetAddress {
    std::string Given;
    std::optional<TTargetUrl> Url;  // nothing for a folder
};

// What is wrong with a TARGET that is neither a folder nor a URL of ours but looks meant as one
// (a scheme with one slash, scp's USER@HOST:PATH, a login before a host): the input as typed,
// less any password, and the form to use; nothing when it may be a folder.
std::optional<std::string> MistypedTarget(const std::string& given);

// The target TARGET names; nothing, with why set to the words that follow "TARGET: ", when it is
// neither an existing folder nor a URL Tarnwick can publish to. why never shows a password.
std::optional<TTargetAddress> ReadTarget(const std::string& given, std::string& why);

// The target as a message may show it: never a password.
std::string ShownTarget(const TTargetAddress& address);

// For a setting that only one kind of target takes ("identity", "known-hosts": sftp://;
// "ca-file": ftpes://, ftps://; "endpoint-url", "region": s3://): that kind in words, and whether
// one of the targets is of it. Any other key fits every target.
std::string TargetKindOfSetting(const std::string& key);
bool SettingFitsTargets(const std::string& key, const std::vector<TTargetAddress>& addresses);

// Why options given for one kind of target go with none of those given ("--ca-file is for
// ftpes:// and ftps:// targets"); nothing when each fits one of them.
std::optional<std::string> MisplacedOptions(const std::vector<TTargetAddress>& addresses, const TNetworkOptions& options);

// Whether the target is on this machine: a folder, or a URL whose host is this machine's.
bool IsOnThisMachine(const TTargetAddress& address);

// Opens the target. For a URL: finds the login (options.Login; ask is asked for a password
// where the protocol does not ask itself), then connects and logs in at once, raising
// ETargetError naming the URL when it cannot (a wrong password, an unknown host key, a
// certificate that does not verify): nothing has been sent then. ELoginError when the login
// cannot be used as found (a netrc file others can read, a control character in it).
std::unique_ptr<IPublishTarget> OpenTarget(const TTargetAddress& address, TNetworkOptions& options,
                                           const TAskPassword& ask);

// The program that the SFTP target hands to ssh as its password helper runs this first: when
// it was started as that helper, it prints the password and the program ends with the result.
bool RunAsPasswordHelper();

}  // namespace tarnwick::net
