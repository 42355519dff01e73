// tarnwick.cpp -- the program on Windows: COM for the shell tree, the main window, the event
// loop. The CRC-32 table is filled while the units initialise, before any window exists. No
// command-line argument is read.
#include <windows.h>
#include <ole2.h>

#include "app/gui/win32/main.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int showCommand)
{
    // The shell's folders and context menus need a single-threaded apartment.
    const bool ole = SUCCEEDED(::OleInitialize(nullptr));
    int exitCode = 0;
    try {
        tarnwick::gui::TFrmMain form;
        tarnwick::gui::FrmMain = &form;
        form.Show(showCommand);
        exitCode = tarnwick::gui::RunEventLoop(form);
    } catch (const std::exception& e) {
        ::MessageBoxA(nullptr, e.what(), tarnwick::gui::kApplicationTitle, MB_OK | MB_ICONSTOP);
        exitCode = 1;
    }
    if (ole)
        ::OleUninitialize();
    return exitCode;
}
