// ssh_command.h -- how OpenSSH's ssh is started for an sftp:// target: its arguments (the user's
// configuration, with no forwarding, terminal or shared connection), the password handed to ssh
// through this program as its password helper, and the words for a login or host key ssh
// refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/sftp/sftp_session.h"
#include "net/target_factory.h"

namespace tarnwick::net {

class TSshCommand {
public:
    TSshCommand(const TTargetUrl& url, const TNetworkOptions& options);

    // The command of a session: batch when nobody may be asked on the terminal (every session
    // but the first), verbose to learn the host key's fingerprint.
    sftp::TSessionCommand Session(bool batch, bool verbose) const;
    // Why the login was refused, from what ssh said.
    std::string LoginRefused(const std::string& said) const;
    // Why ssh refused the host: its key's fingerprint, asked of a second connection that stops
    // at the same check, and which known_hosts file to put right.
    std::string HostKeyProblem(const std::string& said) const;

private:
    std::string host() const;
    std::string knownHostsFile() const;

    TTargetUrl url_;
    TSftpOptions sftp_;
    TLogin login_;
    std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace tarnwick::net
