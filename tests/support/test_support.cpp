// test_support.cpp -- temporary folders, file bytes, shell commands and reference data for the tests.
#include "test_support.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace tarnwick::test {

TempDir::TempDir()
{
#ifdef _WIN32
    char base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH)
        throw std::runtime_error("GetTempPathA failed");
    // Mixing in the process id keeps test processes that start together from drawing the same
    // sequence of names.
    std::mt19937 random(std::random_device{}() ^ ::GetCurrentProcessId());
    // CreateDirectoryA fails when the name already exists, so a taken name just moves on to the
    // next random one, up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(base, n) + "tarnwick-test-" + std::to_string(random() % 100000000);
        if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
#else
    const char* env = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and non-empty; otherwise the folder goes under /tmp.
    std::string pattern = std::string(env != nullptr && *env != '\0' ? env : "/tmp") + "/tarnwick-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern ends up holding the created
    // path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

// Replaces each '/' with the first character of kSep; other characters are left as they are.
std::string Native(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = kSep[0];
    return path;
}

// The condition is checked before the deadline, so a condition that is already true returns true
// even with seconds 0. It is polled every 5 ms until the deadline passes.
bool WaitUntil(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A null value unsets the variable on POSIX. On Windows an empty value is passed, which _putenv_s
// treats as removing the variable.
void SetEnv(const std::string& name, const char* value)
{
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr)
        ::setenv(name.c_str(), value, 1);
    else
        ::unsetenv(name.c_str());
#endif
}

// previous_ is captured before the change. If current_path(path) throws, no object exists and
// nothing is restored.
ScopedCurrentDir::ScopedCurrentDir(const std::string& path)
    : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

ScopedCurrentDir::~ScopedCurrentDir()
{
    // Uses the error_code overload so the destructor never throws, even if the old folder has
    // gone.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

// had_ tells "unset" apart from "set to empty", so the destructor can restore exactly the
// variable's state before.
ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name))
{
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        saved_ = old;
    }
    SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { SetEnv(name_, had_ ? saved_.c_str() : nullptr); }

bool RunningUnderWine()
{
#ifdef _WIN32
    // Looks for an export that only Wine's ntdll has. Native Windows returns null for it.
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool PeersAvailable()
{
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

// Removal errors are swallowed by RemoveTree, so a destructor never throws.
TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const std::string& path)
{
    std::error_code ec;
    // Folders made read-only by a test must become writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinked folders are skipped so that the permissions of their targets, outside the
        // tree, are not changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The top folder itself is made writable too, since the iterator only visits entries below it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

// t is seconds since the Unix epoch, converted through system_clock to the filesystem clock.
void SetMTime(const std::string& path, std::int64_t t)
{
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(t));
    std::error_code ec;
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when), ec);
    if (ec)
        throw std::runtime_error("cannot set the time of " + path + ": " + ec.message());
}

// Binary mode keeps bytes as they are, so an empty file gives an empty string; a file that cannot
// be opened throws.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Standard output and standard error come back merged. If the process or pipe cannot be started,
// the default-constructed result is returned.
CommandResult RunCommand(const std::string& commandLine)
{
    CommandResult result;
#ifdef _WIN32
    // cmd.exe with standard output and standard error on one pipe; /s takes the outer quotes
    // off and leaves the command line as it is.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return result;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::string line = "cmd.exe /s /c \"" + commandLine + "\"";
    const BOOL started =
        ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (started) {
        char buf[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0)
            result.output.append(buf, got);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        // Cut to 8 bits, as a POSIX shell gives it (and Wine does).
        result.exitCode = static_cast<int>(code & 0xFF);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    ::CloseHandle(readEnd);
    result.output = WithoutCarriageReturns(result.output);
#else
    const std::string full = commandLine + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        result.output.append(buf, n);
    const int status = ::pclose(pipe);
    // A command ended by a signal gives -1 instead of an exit code.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

// Only a '\r' directly before '\n' is dropped; a lone '\r' stays.
std::string WithoutCarriageReturns(const std::string& text)
{
#ifdef _WIN32
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
#else
    return text;
#endif
}

std::string HostPath(const std::string& path)
{
#ifdef _WIN32
    // A POSIX absolute path is prefixed with Z: and converted with Native. For example, "/a/b"
    // becomes "Z:" followed by a, b joined by kSep.
    if (!path.empty() && path[0] == '/')
        return Native("Z:" + path);
#endif
    return path;
}

std::string ProgramPath(const std::string& binDir, const std::string& name)
{
    return HostPath(binDir) + kSep + name + kExeSuffix;
}

// The POSIX form is a prefix that applies to the next command only. The Windows form runs set
// first, then && the command.
std::string EnvPrefix(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    return "set \"" + name + "=" + value + "\" && ";
#else
    return name + "=" + ShellQuote(value) + " ";
#endif
}

std::string ChangeDirCommand(const std::string& dir)
{
#ifdef _WIN32
    return "cd /d " + ShellQuote(dir);
#else
    return "cd " + ShellQuote(dir);
#endif
}

// On Windows, s is only wrapped in double quotes and the function returns early. On POSIX, each '
// becomes '\'' inside single quotes, so "it's" becomes 'it'\''s'.
std::string ShellQuote(const std::string& s)
{
#ifdef _WIN32
    return "\"" + s + "\"";
#endif
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Uppercase, with a space between bytes. For example, bytes 0x0A and 0xFF give "0A FF".
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ' ';
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Characters that are not hex digits are skipped, and each pair of digits makes one byte. A final
// unpaired digit is dropped, so "0A 1" gives the single byte 0x0A.
std::string FromHex(const std::string& hex)
{
    std::string out;
    int nibble = -1;
    for (char c : hex) {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0)
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out += static_cast<char>(nibble * 16 + v);
            nibble = -1;
        }
    }
    return out;
}

// A linear congruential step per byte, with each byte taken from bits 16 to 23 of the state. The
// same size and seed always give the same bytes.
std::string NoiseBytes(std::size_t size, std::uint32_t seed)
{
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

std::uint32_t ByteLoopCrc32Update(std::uint32_t crc, const unsigned char* bytes, std::size_t length)
{
    // The 256-entry table is built once, on first use, and thread-safely, as a function-local
    // static.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t v = i;
            for (int k = 0; k < 8; ++k)
                v = (v & 1) != 0 ? (v >> 1) ^ 0xEDB88320u : v >> 1;
            t[i] = v;
        }
        return t;
    }();
    // No inversion is applied here, so the caller supplies the starting value and any final
    // inversion. A length of 0 returns crc unchanged.
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

}  // namespace tarnwick::test
