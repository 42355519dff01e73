// local_servers.cpp -- servers of the tests on ports the kernel chose.
#ifndef _WIN32

#include "local_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarnwick::test {
namespace {

// Port 0 leaves the choice of port to the kernel at bind.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string supportScript(const char* name) { return std::string(TARNWICK_SOURCE_DIR) + "/tests/support/" + name; }

std::string logOf(const std::string& log)
{
    std::error_code ec;
    return std::filesystem::exists(log, ec) ? ReadFileBytes(log) : std::string("(no log)");
}

}  // namespace

// Looks for the state letter after the last ')' because the command name in parentheses may itself
// hold ')' or spaces. A missing stat file (empty text) or state Z, a zombie, counts as ended.
bool ProcessEnded(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
}

// True only when a connection to the loopback port is accepted. A socket that could not be made
// fails the connect and gives false.
bool Answers(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// The socket is bound but never listens, so connections to the port are refused. Keeping it bound
// stops anything else from taking that port while the object lives.
RefusingPort::RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no port of 127.0.0.1 could be bound";
        return;
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (socket_ >= 0)
        ::close(socket_);
}

StartedServer StartServer(const std::string& command, const std::string& log)
{
    // In a process group of its own, which StopServer ends whole.
    const CommandResult started =
        RunCommand("setsid " + command + " >" + ShellQuote(log) + " 2>&1 </dev/null & echo $!");
    StartedServer server;
    // The shell echoes the background job's PID. atoi gives 0 for anything else, which counts as
    // failure.
    server.Pid = std::atoi(started.output.c_str());
    if (server.Pid <= 0) {
        ADD_FAILURE() << "the server could not be started: " << command << "\n" << started.output;
        return {};
    }
    const CommandResult port =
        RunCommand("python3 " + ShellQuote(supportScript("listening_port.py")) + " " + std::to_string(server.Pid) + " 60");
    // listening_port.py gets the PID and 60. Exit code 1 is reported as the server having ended,
    // and any other failure as no answer. The port is then checked with a real connection.
    server.Port = port.exitCode == 0 ? std::atoi(port.output.c_str()) : 0;
    if (server.Port <= 0 || !Answers(server.Port)) {
        ADD_FAILURE() << "the server did not come up (" << (port.exitCode == 1 ? "it ended" : "nothing answers after 60 s")
                      << "): " << command << "\nits log:\n" << logOf(log);
        // A failed start still stops whatever was started and returns an empty result.
        StopServer(server.Pid);
        return {};
    }
    return server;
}

void StopServer(int& pid)
{
    // pid is taken by reference and set to 0 at the end, so a second call, for example from a
    // destructor, does nothing.
    if (pid <= 0)
        return;
    // Sessions go too, as when the machine goes away: the server's process group (a session's
    // helpers with it), then children that made a group of their own. The server is stopped
    // first, so that it forks no session between the kills that would outlive it.
    const std::string id = std::to_string(pid);
    RunCommand("kill -STOP " + id + "; kill -KILL -- -" + id + "; pkill -KILL -P " + id + "; kill -KILL " + id);
    EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(pid); }, 30)) << "the server " << id << " did not end";
    pid = 0;
}

std::string ThroughInetd(const std::string& command)
{
    return "python3 " + ShellQuote(supportScript("inetd.py")) + " " + command;
}

LocalServer::LocalServer(const std::string& commandLine)
{
    std::string command = commandLine;
    // Only the first "%PORT%" is replaced, with 0, so the server binds a port the kernel chooses
    // and StartServer then finds it.
    if (const std::size_t at = command.find("%PORT%"); at != std::string::npos)
        command.replace(at, 6, "0");
    const StartedServer server = StartServer(command, folder_ / "server.log");
    pid_ = server.Pid;
    port_ = server.Port;
}

// StopServer ignores a PID of 0 or less and zeroes the one it stops.
LocalServer::~LocalServer() { StopServer(pid_); }

}  // namespace tarnwick::test

#endif
