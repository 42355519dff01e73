// ssh_command.h -- how OpenSSH's ssh is started for an sftp:// target: its arguments (the user's
// configuration, with no forwarding, terminal or shared connection), the password handed to ssh
// through this program as its password helper, from a file of this user's alone that lives
// while one login lasts, and the words for a login or host key ssh refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/sftp/sftp_session.h"
#include "net/target_factory.h"

namespace tarnwick::net {

// The password for one login, in a file that only this user may read (made with no access for
// others; Windows: in the user's own temporary folder), deleted when the login is over. Its
// path, not the password, is what ssh and its children inherit.
class TPasswordFile {
public:
    explicit TPasswordFile(const std::string& password);
    ~TPasswordFile();
    TPasswordFile(const TPasswordFile&) = delete;
    TPasswordFile& operator=(const TPasswordFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class TSshCommand {
public:
    TSshCommand(const TTargetUrl& url, const TNetworkOptions& options);

    // How a session shares one connection with the other sessions of its target: the first
    // makes the connection and lets the others in through a socket at the control path (ssh's
    // ControlMaster), and they open their sessions over it without a login of their own.
    enum class TShare { None, Master, Client };

    // The command of a session: batch when nobody may be asked on the terminal, verbose to
    // learn the host key's fingerprint; with passwordFile, ssh asks this program for the
    // password in it, else only keys (or the terminal) log in. A shared one needs controlPath.
    sftp::TSessionCommand Session(bool batch, bool verbose, const TPasswordFile* passwordFile = nullptr,
                                  TShare share = TShare::None, const std::string& controlPath = {}) const;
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
    int connectTimeout_;
};

}  // namespace tarnwick::net
