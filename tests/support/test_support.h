// test_support.h -- helpers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick::test {

// The native separator, for paths that tests build themselves.
#ifdef _WIN32
inline constexpr const char* kSep = "\\";
#else
inline constexpr const char* kSep = "/";
#endif

// path with "/" between its parts written with the native separator ("\\" on Windows).
std::string Native(std::string path);

// A fresh folder in the temporary-files folder, removed with everything in it when the object
// dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + kSep + name; }

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);
// Sets a file's last-write time to the POSIX time t.
void SetMTime(const std::string& path, std::int64_t t);
void WriteFileBytes(const std::string& path, const std::string& bytes);
void RemoveTree(const std::string& path);

// The variable that names the temporary-files folder: TMPDIR on POSIX; TMP on Windows, where
// GetTempPathA reads it first.
#ifdef _WIN32
inline constexpr const char* kTempFolderVariable = "TMP";
#else
inline constexpr const char* kTempFolderVariable = "TMPDIR";
#endif

// Changes the working directory for the guard's lifetime.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& path);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::string previous_;
};

// Sets an environment variable (or removes it, for nullptr) for the guard's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string saved_;
};
void SetEnv(const std::string& name, const char* value);  // nullptr removes it

// Whether the peer programs (unzip, zip, bsdtar, Python) can be run and their output read. Not
// under Wine, which starts a Linux program detached, without its output or exit code; the Linux
// suite checks the same archives against them.
bool PeersAvailable();
// Whether the Windows programs run under Wine rather than on Windows (false on Linux).
bool RunningUnderWine();
#define SKIP_WITHOUT_PEERS()                                                                         \
    do {                                                                                             \
        if (!::tarnwick::test::PeersAvailable())                                                     \
            GTEST_SKIP() << "the peer programs run on Linux only; the Linux suite checks these archives"; \
    } while (0)

// Waits until condition holds, looking every few milliseconds, for at most seconds: whether it
// came to hold. The tests' way to wait for another process, never a fixed sleep.
bool WaitUntil(const std::function<bool()>& condition, double seconds = 60);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};
// Runs a command line through the shell (cmd.exe on Windows) and gathers what it prints.
CommandResult RunCommand(const std::string& commandLine);
// A program's text output as a POSIX program writes it: on Windows, where text ends its lines
// with CR LF, without the CR.
std::string WithoutCarriageReturns(const std::string& text);
// The shell's command that makes dir the working directory (on any drive, on Windows).
std::string ChangeDirCommand(const std::string& dir);
// A path of the build machine (TARNWICK_BIN_DIR, TARNWICK_SOURCE_DIR) as the program under test
// sees it: under Wine, where the Windows programs are tested, the root folder is drive Z:.
std::string HostPath(const std::string& path);
// The program name built in TARNWICK_BIN_DIR.
std::string ProgramPath(const std::string& binDir, const std::string& name);
// The shell's words that set an environment variable for the command that follows them.
std::string EnvPrefix(const std::string& name, const std::string& value);
// What the names of programs end in: ".exe" on Windows.
#ifdef _WIN32
inline constexpr const char* kExeSuffix = ".exe";
#else
inline constexpr const char* kExeSuffix = "";
#endif
// Quotes a string for that shell.
std::string ShellQuote(const std::string& s);

// Hex dump helper for readable comparisons of bytes.
std::string Hex(const std::string& bytes);
std::string FromHex(const std::string& hex);  // spaces allowed

// Bytes that deflate cannot shrink, the same for the same size and seed.
std::string NoiseBytes(std::size_t size, std::uint32_t seed);

// The CRC-32 register folded over the bytes one at a time, with a table of its own built from
// the polynomial: the reference that faster CRC loops are checked against.
std::uint32_t ByteLoopCrc32Update(std::uint32_t crc, const unsigned char* bytes, std::size_t length);

}  // namespace tarnwick::test

// Expects statement to throw ExceptionType whose what() equals message exactly.
#define EXPECT_THROW_MSG(statement, ExceptionType, message)                                  \
    do {                                                                                      \
        try {                                                                                 \
            statement;                                                                        \
            ADD_FAILURE() << #statement " did not throw";                                     \
        } catch (const ExceptionType& e_) {                                                   \
            EXPECT_EQ(std::string(e_.what()), std::string(message));                          \
        } catch (const std::exception& e_) {                                                  \
            ADD_FAILURE() << #statement " threw another type: " << e_.what();                 \
        }                                                                                     \
    } while (0)
