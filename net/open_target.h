// open_target.h -- publishing targets on a server: FTP (plain, explicit TLS, implicit TLS) and
// SFTP. The FTP target speaks through libcurl; the SFTP target speaks SFTP itself over OpenSSH's
// ssh, which makes the connection with the user's SSH settings, agent, keys and known hosts.
#pragma once

#include <functional>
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
    int Connections = 4;        // SFTP: sessions at most (FTP opens one per worker)
    std::string SshProgram = "ssh";  // SFTP: the program that connects (as OpenSSH's ssh is called)
    // Told each line of the protocol, for -v: FTP's commands (the password masked) and the
    // server's replies, SFTP's requests with their paths. Called from any transfer's thread.
    std::function<void(const std::string&)> OnProtocolLine;
};

// Both connect (and log in) at once, raising ETargetError naming the URL when they cannot: a
// wrong password, an unknown host key, a certificate that does not verify. Nothing has been
// sent then.
std::unique_ptr<IPublishTarget> OpenFtpTarget(const TTargetUrl& url, const TNetworkOptions& options);
std::unique_ptr<IPublishTarget> OpenSftpTarget(const TTargetUrl& url, const TNetworkOptions& options);

// The program that the SFTP target hands to ssh as its password helper runs this first: when
// it was started as that helper, it prints the password and the program ends with the result.
bool RunAsPasswordHelper();

}  // namespace tarnwick::net
