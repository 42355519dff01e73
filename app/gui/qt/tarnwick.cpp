// tarnwick.cpp -- the program: the application object, the main window, the event loop.
//
// The CRC-32 table is filled while the units initialise, before main runs and so before any
// window exists. No command-line argument is read but --version (for the package's checks,
// answered without a display): the toolkit sees the program's name only.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/gui/qt/main.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("4.6");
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
