// process.h -- another program run with its standard input written by us and its output read
// back, as lines or as bytes; its standard error merged into the output or kept apart. The SFTP
// target speaks its protocol on the pipes of OpenSSH's ssh this way. process_posix.cpp and
// process_win32.cpp implement it side by side.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

enum class TChildErrors { MergedWithOutput, Apart };
// Own: the program runs in a process group of its own, so that the terminal's Ctrl-C reaches us
// alone and we can still use it while we unwind; a program that asks on the terminal must stay
// in ours. On Windows programs are started without a console, which is the same.
enum class TChildGroup { Ours, Own };

class TChildProcess {
public:
    // Starts program (looked up on PATH) with args; env holds variables set for it on top of
    // ours. Raises EInOutError when the program cannot be started. With TChildErrors::Apart its
    // standard error is read with ReadErrors, which must then be drained (a program blocked
    // writing its errors answers nothing).
    TChildProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  TChildErrors errors = TChildErrors::MergedWithOutput, TChildGroup group = TChildGroup::Ours);
    // Closes its input and waits for it; a program still running after that is ended.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // False when the program no longer reads its input (it has ended).
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    bool Write(const char* data, std::size_t size);
    // Up to size bytes of its output; 0 once the output has ended. Not mixed with ReadLine.
    std::size_t Read(char* buffer, std::size_t size);
    // Up to size bytes of its standard error when kept apart; 0 once it has ended.
    std::size_t ReadErrors(char* buffer, std::size_t size);
    // The next line of its output without the line end; nothing once the output has ended.
    std::optional<std::string> ReadLine();
    void CloseInput();
    // Waits for the program to end: its exit status.
    int Wait();
    // Waits at most milliseconds for the program to end: its exit status, nothing when it still runs.
    std::optional<int> WaitFor(int milliseconds);
    // Ends the program at once (from any thread): its output then ends too.
    void Kill();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    std::string pending_;  // output read but not yet handed out as lines
    bool ended_ = false;
};

// The full path of the running program, for handing it to another program (an askpass helper).
std::string ThisProgramPath();

}  // namespace tarnwick
