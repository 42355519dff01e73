// terminal.cpp -- the terminal behind standard error, on POSIX and on a Windows console.
#include "cli/terminal.h"

#ifdef _WIN32
#include <windows.h>
#include <string>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tarnwick::cli {

#ifdef _WIN32

namespace {
// Both terminal queries on Windows ask about this same standard error handle.
HANDLE stderrHandle() { return ::GetStdHandle(STD_ERROR_HANDLE); }
}  // namespace

bool StderrIsTerminal()
{
    DWORD mode = 0;
    // GetConsoleMode fails for a handle that is not a console, such as a redirected file or pipe,
    // so success alone means a console.
    return ::GetConsoleMode(stderrHandle(), &mode) != 0;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(stderrHandle(), &info)) {
        // The visible window's bounds are inclusive: Left 0 and Right 119 give 120 columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0)
            return columns;
    }
    return 80;
}

const char* EraseLineSequence()
{
    static const std::string sequence = [] {
        DWORD mode = 0;
        if (::GetConsoleMode(stderrHandle(), &mode) &&
            ::SetConsoleMode(stderrHandle(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
            return std::string("\r\033[K");
        // Carriage return, one space fewer than the width, carriage return: 80 columns give 79
        // spaces.
        return "\r" + std::string(static_cast<std::size_t>(TerminalColumns() - 1), ' ') + "\r";
    }();
    return sequence.c_str();
}

#else

// isatty gives 1 only for a terminal.
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int TerminalColumns()
{
    winsize ws{};
    // A width of zero means the terminal did not report one, so the 80 default is used instead.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

const char* EraseLineSequence() { return "\r\033[K"; }

#endif

}  // namespace tarnwick::cli
