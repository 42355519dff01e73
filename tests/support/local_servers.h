// local_servers.h -- servers of the tests on 127.0.0.1: each binds a port the kernel chooses (or
// is handed its connections by a listener that did), start-up waits until it answers, and a
// server that does not start fails the test with its own log.
#pragma once

#ifndef _WIN32

#include <string>

#include "support/test_support.h"

namespace tarnwick::test {

// Whether the process has ended (gone, or a zombie not yet reaped).
bool ProcessEnded(int pid);

// Whether something accepts a connection on 127.0.0.1:port.
bool Answers(int port);

// A port of 127.0.0.1 that refuses connections for the object's lifetime: bound, never listened
// on, so no other process can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// A server process started in the background, leading a process group of its own, its output
// in log. command listens on port 0 (the kernel chooses): the port is read off the process once
// it listens, and the start waits until the port answers. On failure: an ADD_FAILURE with the
// log, pid 0 and port 0.
struct StartedServer {
    int Pid = 0;
    int Port = 0;
};
StartedServer StartServer(const std::string& command, const std::string& log);
// Ends the server's process group and whatever it started, and waits until it has gone.
void StopServer(int& pid);
// command run for each connection on a port of 127.0.0.1, as inetd runs it (for sshd -i).
std::string ThroughInetd(const std::string& command);

// A server started for the object's lifetime: the command line with %PORT% where the port goes
// (given as 0: the server binds one the kernel chooses).
class LocalServer {
public:
    explicit LocalServer(const std::string& commandLine);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }
    bool Up() const { return port_ > 0 && Answers(port_); }

private:
    TempDir folder_;
    int port_ = 0;
    int pid_ = 0;
};

}  // namespace tarnwick::test

#endif
