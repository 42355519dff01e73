// hold_target_lock.cpp -- a publish that holds a folder target's lock until told: for the tests
// of who may take a lock over (another PID namespace, a process that ended without releasing).
// Usage: tarnwick_hold_target_lock TARGET SIGNAL-FILE. Once SIGNAL-FILE appears it releases the
// lock when the file says "release", and ends without releasing it (as a killed publish would)
// otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "net/folder/folder_target.h"
#include "publish/target_lock.h"
#include "runtime/filesystem.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarnwick_hold_target_lock TARGET SIGNAL-FILE\n");
        return 2;
    }
    tarnwick::net::TFolderTarget target(argv[1]);
    tarnwick::TPublishPlace place(target);
    tarnwick::TTargetLock lock(target, place, false);
    std::printf("held\n");
    std::fflush(stdout);
    while (!tarnwick::FileExists(argv[2]))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string word;
    std::ifstream(argv[2]) >> word;
    if (word != "release")
        std::_Exit(0);
    return 0;
}
