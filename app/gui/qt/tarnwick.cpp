// tarnwick.cpp -- the program: the application object, the main window, the event loop.
//
// The CRC-32 table is filled while the units initialise, before main runs and so before any
// window exists. No command-line argument is read but --version and --help, answered without a
// display (for the package's checks and for a look from a terminal): the toolkit sees the
// program's name only.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/gui/qt/main.h"
#include "version.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts(TARNWICK_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("Usage: tarnwick\n"
                   "Opens the window of Tarnwick: choose the client installation's folder, type the updater's\n"
                   "file name and the server players are sent to, and press Build to write the update set\n"
                   "into Upload/ in the working folder. The two fields start as tarnwick.ini in the working\n"
                   "folder gives them ([build] updater, server), else Fernpatch.exe and 127.0.0.1.\n"
                   "\n"
                   "From a terminal or a CI job, the same build is tarnwick-build; tarnwick-verify checks a\n"
                   "set, tarnwick-publish puts it where players download from (each has --help).\n"
                   "\n"
                   "  -h, --help   Print this help and exit\n"
                   "  --version    Print the version (" TARNWICK_VERSION ") and exit\n",
                   stdout);
        return 0;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    tarnwick::gui::InitializeApplication();

    tarnwick::gui::TFrmMain form;
    tarnwick::gui::FrmMain = &form;
    form.show();
    return QApplication::exec();
}
