// win32_util.cpp -- positional ReadFile/WriteFile loops and the mapping of Windows error codes.
#include "win32_util.h"

#include <algorithm>
#include <cerrno>

#include "errors.h"
#include "fault.h"

namespace tarnwick::win32 {
namespace {

// ReadFile and WriteFile move at most a DWORD's worth; stay well below it.
constexpr std::int64_t kMaxChunk = 1 << 30;

OVERLAPPED overlappedAt(std::int64_t at)
{
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
    // The 64-bit offset is split into two DWORD halves. For example, 0x100000010 gives an Offset
    // of 0x10 and an OffsetHigh of 1.
    ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
    return ov;
}

}  // namespace

int ErrorCodeFromWin32(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    // Both disk-full codes become kDiskFull, so callers see one code for a full disk.
    case ERROR_HANDLE_DISK_FULL: return errcode::kDiskFull;
    default: return static_cast<int>(error);
    }
}

void RaiseWin32Error(DWORD error) { throw EInOutError(ErrorCodeFromWin32(error)); }
void RaiseLastWin32Error() { RaiseWin32Error(::GetLastError()); }

int ErrorCodeForFault(int err, const std::string& path)
{
    // A missing file and a missing folder on the way to it both arrive as ENOENT. The parent
    // folder is checked to tell them apart: for "C:\\nope\\a.txt" with no C:\\nope, the answer is
    // kPathNotFound.
    if (err == ENOENT) {
        const auto sep = path.find_last_of("\\/");
        // sep > 0 skips names with no folder part and names whose only separator is the first
        // character, such as "\\a.txt". Those fall through to the plain errno mapping.
        if (sep != std::string::npos && sep > 0) {
            const DWORD attrs = ::GetFileAttributesA(path.substr(0, sep).c_str());
            if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return errcode::kPathNotFound;
        }
    }
    return ErrorCodeFromErrno(err);
}

std::int64_t ReadAll(HANDLE file, char* out, std::int64_t count, std::int64_t at, const std::string& path)
{
    // The fault seam is consulted once, before any byte is read.
    if (int err = fault::Check(fault::Op::Read, path))
        RaiseOSError(err);
    std::int64_t done = 0;
    while (done < count) {
        // Each chunk is read at its absolute position, at + done, given through OVERLAPPED, so the
        // loop does not depend on the handle's file pointer.
        OVERLAPPED ov = overlappedAt(at + done);
        DWORD got = 0;
        // Each request is capped at kMaxChunk. A 3 GiB read therefore takes three 1 GiB chunks.
        const auto want = static_cast<DWORD>(std::min(count - done, kMaxChunk));
        if (!::ReadFile(file, out + done, want, &got, &ov)) {
            const DWORD error = ::GetLastError();
            // ERROR_HANDLE_EOF means the read started at or past the end. The bytes read so far
            // are returned rather than raising.
            if (error == ERROR_HANDLE_EOF)
                break;
            RaiseWin32Error(error);
        }
        if (got == 0)
            break;
        done += got;
        if (got < want)
            break;  // the end of the file: a read of a file comes back short only there
    }
    return done;
}

void WriteAll(HANDLE file, const char* in, std::int64_t count, std::int64_t at, const std::string& path)
{
    if (int err = fault::Check(fault::Op::Write, path))
        RaiseOSError(err);
    std::int64_t done = 0;
    while (done < count) {
        OVERLAPPED ov = overlappedAt(at + done);
        DWORD put = 0;
        const auto want = static_cast<DWORD>(std::min(count - done, kMaxChunk));
        if (!::WriteFile(file, in + done, want, &put, &ov))
            RaiseLastWin32Error();
        // A successful write of zero bytes would never finish the loop, so it is raised as a full
        // disk.
        if (put == 0)
            RaiseWin32Error(ERROR_DISK_FULL);
        done += put;
    }
}

void FlushAndClose(std::intptr_t& handle, const std::string& path, const std::function<void()>& flush)
{
    const HANDLE file = AsHandle(handle);
    try {
        // If the flush raises EInOutError, the handle is still closed and marked invalid before
        // the exception passes on, so the caller is never left holding it.
        flush();
    } catch (const EInOutError&) {
        ::CloseHandle(file);
        handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
        throw;
    }
    // The seam is checked before the real close, and the close still happens. A failure armed
    // there therefore also leaves the handle closed.
    const int armed = fault::Check(fault::Op::Close, path);
    const BOOL closed = ::CloseHandle(file);
    // The error is read at once, before any later call can replace the thread's last error.
    const DWORD error = closed ? 0 : ::GetLastError();
    handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    // When a fault is armed, it is reported in place of any real close failure.
    if (armed != 0)
        RaiseOSError(armed);
    if (!closed)
        RaiseWin32Error(error);
}

}  // namespace tarnwick::win32
