// publish_servers_util.h -- real servers on 127.0.0.1 for the publishing tests, each in a
// folder of its own and stopped with the object: pure-ftpd (plain FTP and explicit TLS, with a
// certificate made for it) and OpenSSH's sshd (its own host key, one authorized key). Both write
// into a folder on this machine, which the tests read directly.
#pragma once

#ifndef _WIN32

#include <string>

#include "support/test_support.h"

namespace tarnwick::test {

// Why servers of this kind cannot run here (a program missing, not root); empty when they can.
std::string FtpServerMissing();
std::string SshServerMissing();
std::string VsftpServerMissing();

class FtpServer {
public:
    // Serves root (made writable for the server's user) to User with Password; with implicitTls,
    // through a relay that speaks TLS from the first byte (pure-ftpd speaks explicit TLS only).
    explicit FtpServer(const std::string& root, bool implicitTls = false);
    ~FtpServer() { Stop(); }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    void Start();  // on a new port
    void Stop();   // the server and every session it has open, at once
    bool Up() const;
    int Port() const { return implicitTls_ ? relayPort_ : port_; }
    std::string CaFile() const { return folder_ / "cert.pem"; }
    // Files the server has received, from its transfer log (a publish's lock file aside).
    int Uploads() const;

    static constexpr const char* kUser = "publisher";
    static constexpr const char* kPassword = "tarnwick-test-password";

private:
    TempDir folder_;
    std::string root_;
    bool implicitTls_;
    int port_ = 0;
    int pid_ = 0;
    int relayPort_ = 0;
    int relayPid_ = 0;
};

// vsftpd as Debian ships it (unpacked by scripts/fetch-vsftpd.sh). With tls, strict about it:
// explicit TLS required for the login and every transfer, the data connection's TLS session the
// control connection's. Anonymous uploads into root, which is served as /NAME/ (NAME its last part):
// the server's own root is the folder above it.
class VsftpServer {
public:
    // With connectionsPerClient, a further connection from 127.0.0.1 is refused ("421 There are
    // too many connections from your internet address.").
    explicit VsftpServer(const std::string& root, bool tls = true, int connectionsPerClient = 0);
    ~VsftpServer() { Stop(); }
    VsftpServer(const VsftpServer&) = delete;
    VsftpServer& operator=(const VsftpServer&) = delete;

    void Stop();
    int Port() const { return port_; }
    std::string CaFile() const { return folder_ / "cert.pem"; }
    std::string UrlFolder() const;  // "NAME/"

    static constexpr const char* kUser = "anonymous";
    static constexpr const char* kPassword = "publisher@tarnwick.test";

private:
    TempDir folder_;
    std::string root_;
    int port_ = 0;
    int pid_ = 0;
};

class SshServer {
public:
    // subsystemOptions go to internal-sftp: "-R" serves read-only.
    explicit SshServer(const std::string& subsystemOptions = "");
    ~SshServer() { Stop(); }
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    void Start();
    void Stop();
    bool Up() const;
    int Port() const { return port_; }
    std::string Identity() const { return folder_ / "client"; }      // a key the server accepts
    std::string KnownHosts() const { return folder_ / "known_hosts"; }  // holds its host key
    std::string Fingerprint() const;                                  // SHA256:...
    std::string User() const;                                         // who the tests are

private:
    TempDir folder_;
    std::string options_;
    int port_ = 0;
    int pid_ = 0;
};

}  // namespace tarnwick::test

#endif
