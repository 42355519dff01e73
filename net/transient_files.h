// transient_files.h -- temporary files that must not outlive the program, also when it is
// interrupted (Ctrl-C, SIGTERM, the console closed on Windows): registered while they exist,
// removed by a handler of the interruption before the program ends.
#pragma once

#include <string>

namespace tarnwick::net {

// The most files registered at once.
inline constexpr int kMaxTransientFiles = 64;

class TTransientFile {
public:
    // Creates a new, empty temporary file and registers it; Path() is empty when it cannot.
    TTransientFile();
    ~TTransientFile();  // deletes the file and forgets it
    TTransientFile(const TTransientFile&) = delete;
    TTransientFile& operator=(const TTransientFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int slot_ = -1;
};

// Deletes the registered files at once; safe in a signal handler (for a forced end).
void RemoveTransientFilesNow();

// Installs the handlers that delete the registered files when the program is interrupted, and
// then end it as the interruption would have. Called once, early in main.
void RemoveTransientFilesWhenInterrupted();

}  // namespace tarnwick::net
