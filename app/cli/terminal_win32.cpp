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

namespace tarnwick::cli {

std::optional<std::string> AskPassword(const std::string& prompt)
{
    const HANDLE in = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const HANDLE out = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(in, &mode) != 0;
    if (!console) {
        ::CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE)
            ::CloseHandle(out);
        return std::nullopt;
    }
    ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE)
        ::WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
    std::string password;
    char buffer[256];
    DWORD got = 0;
    while (::ReadConsoleA(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        password.append(buffer, got);
        if (password.find('\n') != std::string::npos)
            break;
    }
    ::SetConsoleMode(in, mode);
    if (out != INVALID_HANDLE_VALUE) {
        ::WriteConsoleA(out, "\r\n", 2, &written, nullptr);
        ::CloseHandle(out);
    }
    ::CloseHandle(in);
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    return password;
}

}  // namespace tarnwick::cli
