// textfile_win32.cpp -- TTextFile through CreateFileA and WriteFile, buffering until Close.
#include "win32_util.h"

#include "errors.h"
#include "fault.h"
#include "textfile.h"

namespace tarnwick {

TTextFile::~TTextFile()
{
    // The destructor closes without flushing, so lines still pending are dropped.
    if (handle_ != kNoHandle)
        ::CloseHandle(win32::AsHandle(handle_));
}

void TTextFile::open(const std::string& path, bool create)
{
    // Reopening first closes the open file, which writes out its pending lines and may throw.
    if (handle_ != kNoHandle)
        Close();
    if (int err = fault::Check(create ? fault::Op::Create : fault::Op::Open, path))
        throw EInOutError(win32::ErrorCodeForFault(err, path));
    // FILE_APPEND_DATA alone makes every write land at the end of the file.
    const HANDLE file = ::CreateFileA(path.c_str(), create ? GENERIC_WRITE : FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        win32::RaiseLastWin32Error();
    // Only disk files are kept. A pipe, console or other device handle is closed and refused with
    // access denied.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        throw EInOutError(errcode::kAccessDenied);
    }
    // INVALID_HANDLE_VALUE has the value -1 as an integer, the same as kNoHandle, so the handle
    // FlushAndClose leaves behind reads as closed to IsOpen and the destructor.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    path_ = path;
    pending_.clear();
}

void TTextFile::writeOut(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        // No OVERLAPPED is given, so each write goes to the handle's own position; under
        // FILE_APPEND_DATA that is the end of the file.
        if (!::WriteFile(win32::AsHandle(handle_), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                         nullptr))
            win32::RaiseLastWin32Error();
        // A write that succeeds with no bytes would loop forever, so it is reported as a full
        // disk.
        if (put == 0)
            win32::RaiseWin32Error(ERROR_DISK_FULL);
        done += put;
    }
}

void TTextFile::Close()
{
    // FlushAndClose closes the handle even when the flush or the close fails, so the file is
    // closed whether or not this throws.
    if (handle_ != kNoHandle)
        win32::FlushAndClose(handle_, path_, [this] { flush(); });
}

}  // namespace tarnwick
