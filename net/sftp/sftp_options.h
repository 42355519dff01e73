// sftp_options.h -- what only an sftp:// target takes: how ssh connects.
#pragma once

#include <string>

namespace tarnwick::net {

struct TSftpOptions {
    std::string Identity;    // a private key file; empty: the SSH agent and the user's keys
    std::string KnownHosts;  // the known_hosts file; empty: ~/.ssh/known_hosts
    std::string SshProgram;  // the program that connects (as OpenSSH's ssh is called); empty: ssh
    bool Given() const { return !Identity.empty() || !KnownHosts.empty() || !SshProgram.empty(); }
    const std::string& Ssh() const
    {
        static const std::string kSsh = "ssh";
        return SshProgram.empty() ? kSsh : SshProgram;
    }
};

}  // namespace tarnwick::net
