// textfile.cpp -- TTextFile's lines and their buffering, the same on every platform; opening,
// writing out and closing are the platform's (textfile_posix.cpp, textfile_win32.cpp).
#include "textfile.h"

#include "errors.h"
#include "fault.h"

namespace tarnwick {

void TTextFile::Rewrite(const std::string& path) { open(path, true); }

void TTextFile::Append(const std::string& path) { open(path, false); }

void TTextFile::WriteLine(const std::string& line)
{
    if (handle_ == kNoHandle)
        throw EInOutError(103);  // file not open
    pending_ += line;
    pending_ += "\r\n";
    if (pending_.size() >= 4096)
        flush();
}

void TTextFile::flush()
{
    if (pending_.empty())
        return;
    std::string bytes;
    bytes.swap(pending_);
    if (int err = fault::Check(fault::Op::Write, path_))
        RaiseOSError(err);
    writeOut(bytes);
}

}  // namespace tarnwick
