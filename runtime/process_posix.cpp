// process_posix.cpp -- TChildProcess with posix_spawnp and two or three pipes.
#include "runtime/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "runtime/errors.h"

// The process's own environment, the base the constructor builds the child's environment from.
extern char** environ;

namespace tarnwick {

// Each pipe field holds our end, or -1 when it was never made or has been closed. Status holds the
// raw waitpid status once the child is reaped, so later waits decode it instead of waiting again.
struct TChildProcess::TImpl {
    pid_t Pid = -1;
    int In = -1;   // its standard input, our end
    int Out = -1;  // its standard output (and error when merged), our end
    int Err = -1;  // its standard error when kept apart, our end
    std::optional<int> Status;
    std::atomic<bool> Reaping{false};  // once set, the pid may be reaped and reused: Kill leaves it
};

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env, TChildErrors errors,
                             TChildGroup group)
    : impl_(std::make_unique<TImpl>())
{
    // A write to a program that has ended must fail, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    // The pipes are close-on-exec, so these ends reach the child only through the dup2 copies at
    // descriptors 0, 1 and 2.
    if (::pipe2(in, O_CLOEXEC) != 0)
        RaiseLastOSError();
    if (::pipe2(out, O_CLOEXEC) != 0) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(in[0]);
        ::close(in[1]);
        RaiseOSError(err);
    }
    // Stays -1 when errors are merged; the closes below test err[0] and err[1] against that.
    int err[2] = {-1, -1};
    if (errors == TChildErrors::Apart && ::pipe2(err, O_CLOEXEC) != 0) {
        const int code = errno;
        for (const int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        RaiseOSError(code);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Merged errors point descriptor 2 at the same write end as descriptor 1, so both streams
    // interleave in Out.
    posix_spawn_file_actions_adddup2(&actions, errors == TChildErrors::Apart ? err[1] : out[1], 2);

    // argv[0] is the program as given, and posix_spawnp searches PATH for it. argv points into
    // argStrings, which must outlive the spawn call.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    // An inherited entry is dropped when env sets the same name, compared case-sensitively up to
    // '='. With env {PATH, /x}, "PATH=/usr/bin" is dropped and "PATH=/x" is appended, while
    // "PATHEXT=..." is kept.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : env)
            replaced = replaced || (entry.size() > name.size() && entry[name.size()] == '=' &&
                                    entry.compare(0, name.size(), name) == 0);
        if (!replaced)
            envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Own starts the child in a new process group whose id is its own pid (pgroup 0).
    if (group == TChildGroup::Own) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    // rc is the error number itself; posix_spawnp does not return -1 and set errno.
    const int rc = ::posix_spawnp(&impl_->Pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed on success and on failure alike; an open out[1] here would keep
    // Read from ever seeing end of file.
    if (err[1] >= 0)
        ::close(err[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        if (err[0] >= 0)
            ::close(err[0]);
        RaiseOSError(rc);
    }
    // impl_ takes our ends only after a successful spawn; Err stays -1 when errors are merged.
    impl_->In = in[1];
    impl_->Out = out[0];
    impl_->Err = err[0];
}

TChildProcess::~TChildProcess()
{
    // Closing input first lets a child that reads to end of input finish on its own.
    CloseInput();
    // Set before reaping, so that Kill no longer signals a pid that may be reaped and reused.
    impl_->Reaping = true;
    if (impl_->Pid > 0 && !impl_->Status) {
        // Give it a moment to end on its own (it has no more input), then end it.
        for (int i = 0; i < 50 && !impl_->Status; ++i) {
            int status = 0;
            if (::waitpid(impl_->Pid, &status, WNOHANG) == impl_->Pid)
                impl_->Status = status;
            else
                ::usleep(20000);
        }
        // Still running after the grace period: SIGTERM, then a blocking wait that reaps it.
        if (!impl_->Status) {
            ::kill(impl_->Pid, SIGTERM);
            int status = 0;
            ::waitpid(impl_->Pid, &status, 0);
        }
    }
    if (impl_->Out >= 0)
        ::close(impl_->Out);
    if (impl_->Err >= 0)
        ::close(impl_->Err);
}

// Returns false once input is closed or a write fails. With SIGPIPE ignored, a write to an ended
// child fails with EPIPE instead of ending this process.
bool TChildProcess::Write(const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (impl_->In < 0)
            return false;
        const ssize_t n = ::write(impl_->In, data + done, size - done);
        // An interrupted write is retried from the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

std::size_t readFrom(int fd, char* buffer, std::size_t size)
{
    if (fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Errors and end of file both give 0, so callers read until 0.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

}  // namespace

std::size_t TChildProcess::Read(char* buffer, std::size_t size) { return readFrom(impl_->Out, buffer, size); }

std::size_t TChildProcess::ReadErrors(char* buffer, std::size_t size) { return readFrom(impl_->Err, buffer, size); }

void TChildProcess::CloseInput()
{
    if (impl_->In >= 0) {
        ::close(impl_->In);
        impl_->In = -1;
    }
}

int TChildProcess::Wait()
{
    CloseInput();
    impl_->Reaping = true;
    // Reaps only once; an earlier Wait or WaitFor may already have stored the status.
    if (!impl_->Status) {
        int status = 0;
        while (::waitpid(impl_->Pid, &status, 0) < 0 && errno == EINTR) {
        }
        impl_->Status = status;
    }
    const int status = *impl_->Status;
    // An exit code is returned as is; a signal gives 128 plus its number, so SIGKILL (9) gives
    // 137. Any other status gives 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::optional<int> TChildProcess::WaitFor(int milliseconds)
{
    // Polls every 10 ms, and waited counts only the sleeps. With milliseconds 25 it checks at 0,
    // 10, 20 and 30, then gives up after three sleeps; with 0 it checks once.
    for (int waited = 0; !impl_->Status; waited += 10) {
        int status = 0;
        if (::waitpid(impl_->Pid, &status, WNOHANG) == impl_->Pid) {
            impl_->Reaping = true;
            impl_->Status = status;
        } else if (waited >= milliseconds) {
            return std::nullopt;
        } else {
            ::usleep(10000);
        }
    }
    // Status is set here, so Wait only closes input and decodes it.
    return Wait();
}

void TChildProcess::Kill()
{
    // Sends nothing once Reaping is set, since the pid may already belong to another process.
    if (impl_->Pid > 0 && !impl_->Reaping)
        ::kill(impl_->Pid, SIGKILL);
}

std::string ThisProgramPath()
{
    char buffer[PATH_MAX + 1];
    // Reads the link to the running executable. readlink does not add a terminator, hence the
    // explicit length; on failure the result is empty.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace tarnwick
