// installed_program_test.cpp -- the program an installer put in place starts with its window and
// ends when the window closes. Run by the installer's test, which names the installed program in
// TARNWICK_INSTALLED_EXE; skipped otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace {

// Passed through the EnumWindows LPARAM: ProcessId is the input and Window is the result, null
// until found.
struct TFoundWindow {
    DWORD ProcessId;
    HWND Window;
};

// Returning FALSE stops the enumeration at the first visible window of the process with the exact
// title.
BOOL CALLBACK findProcessWindow(HWND window, LPARAM context)
{
    auto* found = reinterpret_cast<TFoundWindow*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    // Titles longer than 63 characters are cut off and so never match.
    char title[64] = "";
    ::GetWindowTextA(window, title, sizeof title);
    if (processId == found->ProcessId && ::IsWindowVisible(window) && std::string(title) == "Tarnwick V4.6") {
        found->Window = window;
        return FALSE;
    }
    return TRUE;
}

TEST(InstalledProgram, StartsWithItsWindowAndEndsWhenItCloses)
{
    // Skips when the variable is unset or empty.
    const char* program = std::getenv("TARNWICK_INSTALLED_EXE");
    if (!program || !*program)
        GTEST_SKIP() << "run by the installer's test, which sets TARNWICK_INSTALLED_EXE";
    // Used as the started program's working directory.
    tarnwick::test::TempDir work;  // where its Upload folder would go

    // Version 4.6, and the manifest that asks for the common controls 6 and DPI awareness.
    DWORD ignored = 0;
    // A size of 0 means there is no version resource, which leaves version empty and fails the
    // next assert.
    std::string version(::GetFileVersionInfoSizeA(program, &ignored), '\0');
    ASSERT_FALSE(version.empty()) << "no version resource";
    ASSERT_TRUE(::GetFileVersionInfoA(program, 0, static_cast<DWORD>(version.size()), version.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(::VerQueryValueA(version.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    // MAKELONG(6, 4) puts 4 in the high word and 6 in the low word, which is version 4.6.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(6, 4));
    // Loaded only as data, so none of the program's code runs.
    HMODULE image = ::LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    // Type 24 is RT_MANIFEST with id 1; type 14 below is RT_GROUP_ICON.
    HRSRC manifest = ::FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest, nullptr);
    // The manifest is not null-terminated, so its length comes from SizeofResource.
    const std::string text(static_cast<const char*>(::LockResource(::LoadResource(image, manifest))),
                           ::SizeofResource(image, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("<dpiAware"), std::string::npos);
    EXPECT_NE(::FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)), nullptr) << "no icon group";
    ::FreeLibrary(image);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Quoted so a path with spaces stays one argument; CreateProcessA needs a writable buffer,
    // hence data() of a non-const string.
    std::string commandLine = std::string("\"") + program + "\"";
    ASSERT_TRUE(::CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, work.path().c_str(),
                                 &startup, &process))
        << program << ": error " << ::GetLastError();
    ::WaitForInputIdle(process.hProcess, 30000);

    TFoundWindow found{process.dwProcessId, nullptr};
    // Polls up to 300 times 100 ms, about 30 seconds, for the window to appear.
    for (int i = 0; i < 300 && !found.Window; ++i) {
        ::EnumWindows(findProcessWindow, reinterpret_cast<LPARAM>(&found));
        if (!found.Window)
            ::Sleep(100);
    }
    EXPECT_NE(found.Window, nullptr) << "no window titled Tarnwick V4.6";
    // Without a window, the process is killed with code 99 so the wait cannot hang and the
    // exit-code check fails.
    if (found.Window)
        ::PostMessageA(found.Window, WM_CLOSE, 0, 0);
    else
        ::TerminateProcess(process.hProcess, 99);
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0) << "still running after its window closed";
    // Preset to 1 so a failed GetExitCodeProcess fails the check.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

}  // namespace
