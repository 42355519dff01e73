// terminal.h -- what tarnwick-build needs of the terminal behind standard error: whether there
// is one, its width, and erasing the line being drawn.
#pragma once

namespace tarnwick::cli {

// True when standard error is a terminal (a console window on Windows), not a file or pipe.
bool StderrIsTerminal();
// Columns of that terminal, 80 when it cannot tell.
int TerminalColumns();
// The sequence that returns to the start of the line and erases it. On a Windows console that
// does not take escape sequences, the line is overwritten with spaces instead.
const char* EraseLineSequence();

}  // namespace tarnwick::cli
