// ssh_command.cpp -- ssh's arguments and environment, and what its refusals mean.
#include "net/sftp/ssh_command.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/errors.h"
#include "runtime/filesystem.h"
#include "runtime/process.h"
#include "runtime/stream.h"

namespace tarnwick::net {
namespace {

constexpr const char* kHelperVariable = "TARNWICK_PASSWORD_HELPER";

}  // namespace

TPasswordFile::TPasswordFile(const std::string& password)
{
    path_ = CreateUniqueTempFile(GetTempFolder());
    if (path_.empty())
        throw ETargetError(TTargetFault::InOut, GetTempFolder(), "no temporary file can be made to hand ssh the password");
    try {
        TFileStream out(path_, FileMode::Create);
        out.WriteBuffer(password.data(), static_cast<std::int64_t>(password.size()));
        out.Close();
    } catch (...) {
        DeleteFile(path_);
        throw;
    }
}

TPasswordFile::~TPasswordFile() { DeleteFile(path_); }

TSshCommand::TSshCommand(const TTargetUrl& url, const TNetworkOptions& options)
    : url_(url), sftp_(options.Sftp), login_(options.Login), connectTimeout_(options.ConnectTimeoutSeconds)
{
}

// ssh takes an IPv6 address without the URL's brackets.
std::string TSshCommand::host() const
{
    std::string host = url_.Host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

// ssh's arguments: the user's configuration, but no forwarding, no terminal and no shared
// master connection, and "--" before the host so that a host is never read as an option.
sftp::TSessionCommand TSshCommand::Session(bool batch, bool verbose, const TPasswordFile* passwordFile, TShare share,
                                           const std::string& controlPath) const
{
    std::vector<std::string> args{"-p", std::to_string(url_.Port)};
    const auto option = [&](const std::string& text) {
        args.push_back("-o");
        args.push_back(text);
    };
    // Errors, such as a host key that does not match, but no chatter; the fingerprint of the
    // host key is told at DEBUG1.
    option(verbose ? "LogLevel=DEBUG1" : "LogLevel=ERROR");
    option("StrictHostKeyChecking=yes");
    if (!sftp_.KnownHosts.empty())
        option("UserKnownHostsFile=" + sftp_.KnownHosts);
    if (!sftp_.Identity.empty()) {
        args.push_back("-i");
        args.push_back(sftp_.Identity);
        option("IdentitiesOnly=yes");
    }
    // ssh asks this program for the password (SSH_ASKPASS), which hands on the file's.
    std::vector<std::pair<std::string, std::string>> env;
    if (passwordFile)
        env = {{"SSH_ASKPASS", ThisProgramPath()}, {"SSH_ASKPASS_REQUIRE", "force"}, {kHelperVariable, passwordFile->Path()}};
    else if (batch)
        option("BatchMode=yes");
    option("ConnectTimeout=" + std::to_string(connectTimeout_));
    for (const char* setting : {"ServerAliveInterval=10", "ServerAliveCountMax=3",
                                "NumberOfPasswordPrompts=1", "ClearAllForwardings=yes", "ForwardAgent=no",
                                "ForwardX11=no", "PermitLocalCommand=no", "RequestTTY=no"})
        option(setting);
    // Never a master of the user's own configuration: only this target's, in a folder of this
    // run's that only the user can enter. ssh reads "%" in a control path as a token.
    std::string path;
    for (const char c : controlPath)
        path += c == '%' ? std::string("%%") : std::string(1, c);
    switch (share) {
    case TShare::None:
        option("ControlMaster=no");
        break;
    case TShare::Master:
        option("ControlMaster=yes");
        option("ControlPath=" + path);
        option("ControlPersist=no");
        break;
    case TShare::Client:
        option("ControlMaster=no");
        option("ControlPath=" + path);
        break;
    }
    if (!login_.User.empty()) {
        args.push_back("-l");
        args.push_back(login_.User);
    }
    args.insert(args.end(), {"-s", "--", host(), "sftp"});
    // ssh that cannot ask on the terminal runs apart from its Ctrl-C, so that an interrupted
    // publish can still remove its temporary files and its lock over it.
    return {sftp_.Ssh(), args, env, !batch && !passwordFile};
}

std::string TSshCommand::LoginRefused(const std::string& said) const
{
    return "the server refused the login" + (login_.User.empty() ? std::string() : " of " + login_.User) +
           (login_.Password ? std::string(" (a wrong key or password?): ")
                            : " (no key it takes, and no password found: looked in TARNWICK_PASSWORD and the netrc "
                              "file " + NetrcPath() + "): ") +
           said;
}

// The known_hosts file ssh reads for this host, as ssh itself resolves it (ssh -G): the
// account's home from the system, not $HOME, which CI runners often set elsewhere; and any
// UserKnownHostsFile of the user's configuration.
std::string TSshCommand::knownHostsFile() const
{
    std::string file = "~/.ssh/known_hosts";
    try {
        std::vector<std::string> args{"-G", "-p", std::to_string(url_.Port)};
        if (!login_.User.empty())
            args.insert(args.end(), {"-l", login_.User});
        args.insert(args.end(), {"--", host()});
        TChildProcess child(sftp_.Ssh(), args, {});
        child.CloseInput();
        while (const auto line = child.ReadLine()) {
            const std::string key = "userknownhostsfile ";
            if (line->rfind(key, 0) == 0) {
                const std::string paths = line->substr(key.size());
                file = paths.substr(0, paths.find(' '));
            }
        }
        child.Wait();
    } catch (const std::exception&) {
    }
    return file;
}

std::string TSshCommand::HostKeyProblem(const std::string& said) const
{
    std::string fingerprint;
    try {
        const auto probe = Session(true, true);
        TChildProcess child(probe.Program, probe.Args, probe.Env);
        child.CloseInput();
        while (const auto line = child.ReadLine()) {
            const std::size_t at = line->find("Server host key: ");
            if (at != std::string::npos)
                fingerprint = line->substr(at + 17);
        }
        child.Wait();
    } catch (const std::exception&) {
    }
    const std::string file = sftp_.KnownHosts.empty() ? knownHostsFile() : sftp_.KnownHosts;
    const bool changed = said.find("HAS CHANGED") != std::string::npos;
    // ssh-keyscan takes an IPv6 address without its brackets.
    std::string keyscanHost = url_.Host;
    if (keyscanHost.size() > 2 && keyscanHost.front() == '[' && keyscanHost.back() == ']')
        keyscanHost = keyscanHost.substr(1, keyscanHost.size() - 2);
    return std::string("the server's host key") + (fingerprint.empty() ? "" : " (" + fingerprint + ")") +
           (changed ? " is not the one " + file + " holds for it: it has changed, or someone is in between"
                    : " is not in " + file) +
           "; nothing was sent. Compare the fingerprint with the one the server's administrator gives, then " +
           (changed ? "replace" : "add") + " its key in " + file + " (ssh-keyscan -p " + std::to_string(url_.Port) +
           " " + keyscanHost + " prints it).";
}

bool RunAsPasswordHelper()
{
    const char* file = std::getenv(kHelperVariable);
    if (!file || !*file)
        return false;
    std::string password;
    try {
        password = ReadWholeFile(file);
    } catch (const std::exception&) {
    }
    std::printf("%s\n", password.c_str());
    return true;
}

}  // namespace tarnwick::net
