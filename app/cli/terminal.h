// terminal.h -- what the programs need of the terminal behind standard error: whether there
// is one, its width, erasing the line being drawn, and output in UTF-8. terminal_posix.cpp and
// terminal_win32.cpp implement it side by side.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::cli {

// True when standard error is a terminal (a console window on Windows), not a file or pipe.
bool StderrIsTerminal();
// Columns of that terminal, 80 when it cannot tell.
int TerminalColumns();
// The sequence that returns to the start of the line and erases it. On a Windows console that
// does not take escape sequences, the line is overwritten with spaces instead.
const char* EraseLineSequence();
// Sets the console up for the programs' UTF-8 texts (Windows' console code page); nothing to do
// on a POSIX terminal.
void PrepareConsoleOutput();
// Asks for a password on the terminal (the console on Windows) without showing what is typed;
// nothing when there is no terminal to ask on.
std::optional<std::string> AskPassword(const std::string& prompt);

}  // namespace tarnwick::cli
