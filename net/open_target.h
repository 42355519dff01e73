// network_targets.h -- publishing targets on a server: FTP (plain, explicit TLS, implicit TLS)
// and SFTP. The FTP target speaks through libcurl; the SFTP target drives OpenSSH's sftp, which
// renames over a file in one step (OpenSSH's posix-rename) and takes the user's SSH settings.
#pragma once

#include <memory>
#include <string>

#include "net/credentials.h"
#include "net/target_url.h"
#include "builder/publish_target.h"

namespace tarnwick::net {

struct TNetworkOptions {
    TLogin Login;
    std::string Identity;    // SFTP: a private key file; empty: the SSH agent and the user's keys
    std::string KnownHosts;  // SFTP: the known_hosts file; empty: ~/.ssh/known_hosts
    std::string CaFile;      // FTP over TLS: an authority trusted beside the system's
    int TimeoutSeconds = 3600;  // the longest one transfer may take
    int Connections = 4;        // SFTP: sending connections at most (FTP opens one per worker)
};

// Both connect (and log in) at once, raising EBuildError naming the URL when they cannot: a
// wrong password, an unknown host key, a certificate that does not verify. Nothing has been
// sent then.
std::unique_ptr<IPublishTarget> OpenFtpTarget(const TTargetUrl& url, const TNetworkOptions& options);
std::unique_ptr<IPublishTarget> OpenSftpTarget(const TTargetUrl& url, const TNetworkOptions& options);

// The program that the SFTP target hands to ssh as its password helper runs this first: when
// it was started as that helper, it prints the password and the program ends with the result.
bool RunAsPasswordHelper();

}  // namespace tarnwick::net
