// process_win32.cpp -- TChildProcess with CreateProcess and two anonymous pipes. Strings are in
// the ANSI code page, as the rest of the layer's file names are.
#include "runtime/process.h"

#include "runtime/errors.h"
#include "runtime/win32_util.h"

#include <cstring>
#include <mutex>

namespace tarnwick {
namespace {

// One argument quoted as the C runtime's command-line parser reads it back.
std::string quoteArgument(const std::string& arg)
{
    // An argument without space, tab or quote passes unchanged; an empty one becomes "".
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    // Backslashes are only counted at first, because their meaning depends on whether a quote
    // follows them.
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each backslash is doubled and one more escapes the quote: a\"b becomes
        // "a\\\"b".
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

// A handle is null when it is absent or closed. Process is kept for waiting and terminating.
struct TChildProcess::TImpl {
    HANDLE Process = nullptr;
    HANDLE In = nullptr;
    HANDLE Out = nullptr;
    HANDLE Err = nullptr;  // standard error when kept apart
};

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env, TChildErrors errors,
                             TChildGroup)
    : impl_(std::make_unique<TImpl>())
{
    // A child inherits every inheritable handle of the process, also the pipe ends another
    // thread is making for its own child at that moment: one child holding another's pipe keeps
    // that pipe from ever ending. Children are made one at a time, from their pipes until the
    // child's ends are closed here.
    static std::mutex spawning;
    // Held until the constructor returns, after the child's ends are closed.
    const std::lock_guard oneAtATime(spawning);
    // The pipes are created inheritable so the child can receive its ends; our ends are made
    // non-inheritable below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0))
        win32::RaiseLastWin32Error();
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        // The error is saved before CloseHandle, which may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(inRead);
        CloseHandle(inWrite);
        win32::RaiseWin32Error(error);
    }
    HANDLE errRead = nullptr, errWrite = nullptr;
    if (errors == TChildErrors::Apart && !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        const DWORD error = GetLastError();
        for (HANDLE h : {inRead, inWrite, outRead, outWrite})
            CloseHandle(h);
        win32::RaiseWin32Error(error);
    }
    // Our ends stay ours.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    if (errRead)
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    // The program is the first token of the command line. With a null application name,
    // CreateProcessA finds the program from that token.
    std::string commandLine = quoteArgument(program);
    for (const std::string& arg : args)
        commandLine += " " + quoteArgument(arg);

    // The environment block: ours, with env's variables set on top.
    std::string block;
    // The block is a run of NUL-terminated name=value strings ended by one extra NUL.
    if (char* strings = GetEnvironmentStringsA()) {
        for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
            const std::string text(entry);
            bool replaced = false;
            for (const auto& [name, value] : env)
                replaced = replaced || (text.size() > name.size() && text[name.size()] == '=' &&
                                        _strnicmp(text.c_str(), name.c_str(), name.size()) == 0);
            if (!replaced)
                block += text + '\0';
        }
        FreeEnvironmentStringsA(strings);
    }
    for (const auto& [name, value] : env)
        block += name + "=" + value + '\0';
    block += '\0';

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    // Merged errors share the output pipe's write end.
    startup.hStdError = errWrite ? errWrite : outWrite;
    PROCESS_INFORMATION info{};
    // bInheritHandles TRUE hands the child its pipe ends. commandLine must be writable, hence
    // data(). The block is ANSI because CREATE_UNICODE_ENVIRONMENT is not passed.
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        block.data(), nullptr, &startup, &info);
    // The error is read at once, before the closes below can change it.
    const DWORD error = GetLastError();
    // Our copies of the child's ends are closed in every case; once the child ends, Read then sees
    // the pipe break.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (errWrite)
        CloseHandle(errWrite);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        if (errRead)
            CloseHandle(errRead);
        win32::RaiseWin32Error(error);
    }
    // Only the process handle is kept.
    CloseHandle(info.hThread);
    impl_->Process = info.hProcess;
    impl_->In = inWrite;
    impl_->Out = outRead;
    impl_->Err = errRead;
}

TChildProcess::~TChildProcess()
{
    CloseInput();
    if (impl_->Process) {
        // After input is closed, the child gets up to one second, then is terminated with exit
        // code 1.
        if (WaitForSingleObject(impl_->Process, 1000) != WAIT_OBJECT_0)
            TerminateProcess(impl_->Process, 1);
        CloseHandle(impl_->Process);
    }
    if (impl_->Out)
        CloseHandle(impl_->Out);
    if (impl_->Err)
        CloseHandle(impl_->Err);
}

bool TChildProcess::Write(const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        // Fails once input is closed, on a write error, or when nothing was written.
        if (!impl_->In || !WriteFile(impl_->In, data + done, static_cast<DWORD>(size - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

namespace {

std::size_t readFrom(HANDLE pipe, char* buffer, std::size_t size)
{
    // A zero-byte successful read also returns 0.
    DWORD got = 0;
    if (!pipe || !ReadFile(pipe, buffer, static_cast<DWORD>(size), &got, nullptr))
        return 0;  // the pipe is broken: the program has ended
    return got;
}

}  // namespace

std::size_t TChildProcess::Read(char* buffer, std::size_t size) { return readFrom(impl_->Out, buffer, size); }

std::size_t TChildProcess::ReadErrors(char* buffer, std::size_t size) { return readFrom(impl_->Err, buffer, size); }

void TChildProcess::CloseInput()
{
    if (impl_->In) {
        CloseHandle(impl_->In);
        impl_->In = nullptr;
    }
}

int TChildProcess::Wait()
{
    CloseInput();
    // Blocks until the child ends. The code is the child's own, or 1 when the destructor or Kill
    // ended it.
    WaitForSingleObject(impl_->Process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(impl_->Process, &code);
    return static_cast<int>(code);
}

std::optional<int> TChildProcess::WaitFor(int milliseconds)
{
    // A timeout or a failed wait returns nullopt. Once the child has ended, Wait closes input and
    // reads the code without blocking.
    if (WaitForSingleObject(impl_->Process, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
        return std::nullopt;
    return Wait();
}

void TChildProcess::Kill()
{
    // The process handle stays open until destruction, so the id cannot be reused meanwhile.
    if (impl_->Process)
        TerminateProcess(impl_->Process, 1);
}

std::string ThisProgramPath()
{
    char buffer[MAX_PATH * 4];
    // A path that does not fit fills the buffer and returns its size, so n equal to the size
    // counts as failure and gives "".
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

}  // namespace tarnwick
