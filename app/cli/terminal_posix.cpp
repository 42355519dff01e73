// terminal_posix.cpp -- the terminal behind standard error on POSIX.
#include "app/cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwick::cli {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int TerminalColumns()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

const char* EraseLineSequence() { return "\r\033[K"; }

void PrepareConsoleOutput() {}  // a terminal takes the UTF-8 the texts are in

}  // namespace tarnwick::cli
