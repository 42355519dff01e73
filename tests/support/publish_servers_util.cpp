// publish_servers_util.cpp -- starting and stopping pure-ftpd and sshd for the tests.
#ifndef _WIN32

#include "publish_servers_util.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "builder_test_util.h"
#include "local_servers.h"

namespace tarnwick::test {
namespace {

// Asks the shell's `command -v` for the program and discards its output, so only the exit status
// counts: 0 means found.
bool onPath(const std::string& program) { return RunCommand("command -v " + program + " >/dev/null").exitCode == 0; }

// Takes the text up to the first newline. When there is no newline, find gives npos, so substr
// keeps the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Checks in order and returns the first reason found: first the effective user, then each program
// on PATH. An empty string means all checks passed.
std::string FtpServerMissing()
{
    if (::geteuid() != 0)
        return "pure-ftpd's virtual users need root";
    for (const char* program : {"pure-ftpd", "pure-pw", "openssl"})
        if (!onPath(program))
            return std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
    return {};
}

// Unlike ssh and ssh-keygen, sshd is checked at its fixed path for execute permission rather than
// looked up on PATH.
std::string SshServerMissing()
{
    if (::geteuid() != 0)
        return "sshd needs root";
    if (::access("/usr/sbin/sshd", X_OK) != 0)
        return "/usr/sbin/sshd is not installed (scripts/install-deps.sh installs it)";
    for (const char* program : {"ssh", "ssh-keygen"})
        if (!onPath(program))
            return std::string(program) + " is not installed";
    return {};
}

namespace {

std::string vsftpdProgram() { return std::string(TARNWICK_SOURCE_DIR) + "/.deps/vsftpd/usr/sbin/vsftpd"; }

}  // namespace

// The vsftpd binary is looked for under the source tree's .deps folder, not on PATH.
std::string VsftpServerMissing()
{
    if (::geteuid() != 0)
        return "vsftpd runs its sessions as another user, which needs root";
    if (::access(vsftpdProgram().c_str(), X_OK) != 0)
        return vsftpdProgram() + " is not there (scripts/fetch-vsftpd.sh unpacks it)";
    if (!onPath("openssl"))
        return "openssl is not installed";
    return {};
}

// Prepares the folder (certificate, key and ownership), writes the config, then starts vsftpd. Its
// port comes from StartServer, because the config asks for port 0.
VsftpServer::VsftpServer(const std::string& root, bool tls, int connectionsPerClient) : root_(root)
{
    const std::string dir = folder_.path();
    // top is root_ without its last part. For example, root "/tmp/x/site" gives top "/tmp/x", and
    // UrlFolder then gives "site/".
    const std::string top = root_.substr(0, root_.rfind('/'));
    // Anonymous sessions run as daemon (whose home exists), chrooted into top, which they must
    // not be able to write; root is theirs.
    const CommandResult setUp = RunCommand(
        "cd " + ShellQuote(dir) + " && chmod 755 . && mkdir -p empty && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 2>/dev/null && chown root " + ShellQuote(top) + " && chmod 755 " +
        ShellQuote(top) + " && chown -R daemon " + ShellQuote(root_));
    // A failed setup is reported, but the server is still started, so the test also sees whatever
    // StartServer logs.
    if (setUp.exitCode != 0)
        ADD_FAILURE() << setUp.output;
    // Walks up one level at a time. From "/tmp/x" it chmods "/tmp/x", then "/tmp". After that,
    // rfind returns 0 and gives "", which ends the loop, so "/" itself is never changed.
    for (std::string up = top; up.size() > 1; up = up.substr(0, up.rfind('/')))
        RunCommand("chmod o+x " + ShellQuote(up));
    std::ofstream config(folder_ / "vsftpd.conf");
    // background=NO keeps vsftpd in the foreground, so the process StartServer tracks is the
    // server itself.
    config << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=0\n"
           << "background=NO\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
           << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
           << "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\nftp_username=daemon\n"
           << "anon_root=" << top << "\nsecure_chroot_dir=" << dir << "/empty\n"
           << "pasv_enable=YES\npasv_address=127.0.0.1\n"
           << (tls ? "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                   : "ssl_enable=NO\n")
           << "rsa_cert_file=" << dir << "/cert.pem\nrsa_private_key_file=" << dir << "/key.pem\n"
           << "vsftpd_log_file=" << dir << "/vsftpd.log\nxferlog_enable=YES\n"
           << "max_per_ip=" << connectionsPerClient << "\n";
    // Closed, and so flushed, before vsftpd is started and reads it.
    config.close();
    const StartedServer server = StartServer(ShellQuote(vsftpdProgram()) + " " + ShellQuote(dir + "/vsftpd.conf"),
                                             folder_ / "server.log");
    pid_ = server.Pid;
    port_ = server.Port;
}

void VsftpServer::Stop() { StopServer(pid_); }

// The last part of root plus a slash. For example, "/tmp/x/site" gives "site/".
std::string VsftpServer::UrlFolder() const { return root_.substr(root_.rfind('/') + 1) + "/"; }

FtpServer::FtpServer(const std::string& root, bool implicitTls) : root_(root), implicitTls_(implicitTls)
{
    const std::string dir = folder_.path();
    // A password hash that is quick to check (pure-pw's own takes seconds at every login), a
    // certificate for 127.0.0.1, and the folder writable by the virtual user (nobody).
    const CommandResult setUp = RunCommand(
        "cd " + ShellQuote(dir) + " && chmod 755 . && " +
        "echo \"" + std::string(kUser) + ":$(openssl passwd -6 " + kPassword + "):65534:65534::" + root_ +
        "/./::::::::::::\" > passwd && pure-pw mkdb pure.pdb -f passwd && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 2>/dev/null && cat key.pem cert.pem > server.pem && "
        "chown 65534:65534 " + ShellQuote(root_) + " && chmod 755 " + ShellQuote(root_));
    if (setUp.exitCode != 0)
        ADD_FAILURE() << setUp.output;
    // Every folder above root must let the server's user through.
    for (std::string up = root_; up.size() > 1; up = up.substr(0, up.rfind('/')))
        RunCommand("chmod o+x " + ShellQuote(up));
    // The constructor only prepares the folder; Start can be called again later and picks a new
    // port each time.
    Start();
}

void FtpServer::Start()
{
    const std::string dir = folder_.path();
    const StartedServer server =
        StartServer("pure-ftpd -l puredb:" + ShellQuote(dir + "/pure.pdb") + " -S 127.0.0.1,0 -E -A -H -Y 1 -2 " +
                        ShellQuote(dir + "/server.pem") + " -O w3c:" + ShellQuote(dir + "/transfers.log"),
                    folder_ / "server.log");
    pid_ = server.Pid;
    port_ = server.Port;
    // The relay is started after the server because it is handed port_. It listens on its own
    // kernel-chosen port, and that is the port Port() returns.
    if (implicitTls_) {
        const StartedServer relay =
            StartServer("python3 " + ShellQuote(std::string(TARNWICK_SOURCE_DIR) + "/tests/support/implicit_tls_relay.py") +
                            " 0 " + std::to_string(port_) + " " + ShellQuote(dir + "/cert.pem") + " " +
                            ShellQuote(dir + "/key.pem"),
                        folder_ / "relay.log");
        relayPid_ = relay.Pid;
        relayPort_ = relay.Port;
    }
}

void FtpServer::Stop()
{
    StopServer(relayPid_);
    StopServer(pid_);
}

// Port() is the relay's port under implicit TLS, so this probes the relay, but it still requires
// the server's pid to be set.
bool FtpServer::Up() const { return pid_ > 0 && Answers(Port()); }

// Counts transfer-log lines that record a created file, skipping paths containing
// "tarnwick-lock/". The same file sent twice counts twice, and a missing log counts 0.
int FtpServer::Uploads() const
{
    std::ifstream log(folder_ / "transfers.log");
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("[]created ") != std::string::npos && line.find("tarnwick-lock/") == std::string::npos)
            ++count;
    return count;
}

// Generates a host key and a client key. The client's public key becomes the only authorized key,
// which is why Identity names the private half.
SshServer::SshServer(const std::string& subsystemOptions) : options_(subsystemOptions)
{
    const std::string dir = folder_.path();
    const CommandResult setUp = RunCommand(
        "cd " + ShellQuote(dir) + " && mkdir -p /run/sshd && ssh-keygen -q -t ed25519 -N '' -f hostkey && "
        "ssh-keygen -q -t ed25519 -N '' -f client && cp client.pub authorized_keys");
    if (setUp.exitCode != 0)
        ADD_FAILURE() << setUp.output;
    Start();
}

// Rewrites the config on each start, so options_ given to the constructor apply to every restart.
void SshServer::Start()
{
    const std::string dir = folder_.path();
    std::ofstream config(folder_ / "sshd_config");
    config << "ListenAddress 127.0.0.1\nHostKey " << dir << "/hostkey\n"
           << "AuthorizedKeysFile " << dir << "/authorized_keys\nStrictModes no\nPermitRootLogin yes\n"
           << "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
           << "Subsystem sftp internal-sftp " << options_ << "\n";
    config.close();
    // sshd binds no port the kernel chooses: a listener that did hands it each connection (-i).
    const StartedServer server =
        StartServer(ThroughInetd("/usr/sbin/sshd -i -e -f " + ShellQuote(dir + "/sshd_config")), folder_ / "server.log");
    pid_ = server.Pid;
    port_ = server.Port;
    // Rewritten on every start, because the port changes. The bracketed "[host]:port" form ties
    // the host key to this port.
    std::ofstream known(folder_ / "known_hosts");
    known << "[127.0.0.1]:" << port_ << " " << ReadFileBytes(folder_ / "hostkey.pub");
}

void SshServer::Stop() { StopServer(pid_); }
bool SshServer::Up() const { return pid_ > 0 && Answers(port_); }

std::string SshServer::Fingerprint() const
{
    // The ssh-keygen -l output holds the fingerprint as one word starting "SHA256:".
    const std::string text = RunCommand("ssh-keygen -l -E sha256 -f " + ShellQuote(folder_ / "hostkey.pub")).output;
    const std::size_t at = text.find("SHA256:");
    // Takes the text from "SHA256:" up to the next space. If there is no space, the length is huge
    // and firstLine trims the rest. If "SHA256:" is absent, the whole output is returned.
    return at == std::string::npos ? text : firstLine(text.substr(at, text.find(' ', at) - at));
}

// firstLine drops the trailing newline that id prints.
std::string SshServer::User() const { return firstLine(RunCommand("id -un").output); }

}  // namespace tarnwick::test

#endif
