// terminal_win32.cpp -- the console behind standard error on Windows.
#include "app/cli/terminal.h"

#include <windows.h>

#include <string>

namespace tarnwick::cli {

namespace {
HANDLE stderrHandle() { return ::GetStdHandle(STD_ERROR_HANDLE); }
}  // namespace

bool StderrIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(stderrHandle(), &mode) != 0;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(stderrHandle(), &info)) {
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
        return "\r" + std::string(static_cast<std::size_t>(TerminalColumns() - 1), ' ') + "\r";
    }();
    return sequence.c_str();
}

// The program's own texts (the runtime's French messages among them) are UTF-8.
void PrepareConsoleOutput() { ::SetConsoleOutputCP(CP_UTF8); }

}  // namespace tarnwick::cli
