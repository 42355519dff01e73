// win32_gui_test_main.cpp -- the Win32 window's suite: COM as the program sets it up, then the
// tests.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const bool ole = SUCCEEDED(::OleInitialize(nullptr));
    const int result = RUN_ALL_TESTS();
    if (ole)
        ::OleUninitialize();
    return result;
}
