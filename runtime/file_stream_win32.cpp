// file_stream_win32.cpp -- TFileStream's file through the Windows API: CreateFileA with
// deny-none sharing, positional ReadFile/WriteFile, SetFilePointerEx/SetEndOfFile, CloseHandle.
#include "win32_util.h"

#include "errors.h"
#include "fault.h"
#include "filesystem.h"
#include "stream.h"

namespace tarnwick {

TFileStream::TFileStream(const std::string& path, FileMode mode) : path_(path)
{
    const bool creating = mode == FileMode::Create;
    const auto fail = [&](int code) {
        if (creating)
            throw EFCreateError(path, code);
        throw EFOpenError(path, code);
    };
    if (int err = fault::Check(creating ? fault::Op::Create : fault::Op::Open, path))
        fail(win32::ErrorCodeForFault(err, path));
    // A file is never written through a link (a symbolic link, a junction): its target may be
    // anything.
    if (mode != FileMode::OpenRead && EntryKindOf(path) == TEntryKind::Link)
        fail(errcode::kAccessDenied);
    const bool reading = mode == FileMode::OpenRead || mode == FileMode::OpenReadNoLink;
    const DWORD access = reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Without a link: the reparse point itself is opened, and refused below when it is a link.
    const DWORD flags = mode == FileMode::OpenReadNoLink ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL;
    const HANDLE file = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      creating ? CREATE_ALWAYS : OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(win32::ErrorCodeFromWin32(::GetLastError()));
    if (mode == FileMode::OpenReadNoLink) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
            ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag))) {
            ::CloseHandle(file);
            fail(errcode::kAccessDenied);
        }
    }
    // Only files on disk: a device name such as CON or NUL opens too, but is no file.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        fail(errcode::kAccessDenied);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

TFileId TFileStream::Identity() const
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle_ == kNoHandle || !::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info))
        return {};
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

void TFileStream::closeQuietly() { ::CloseHandle(win32::AsHandle(handle_)); }

void TFileStream::Close()
{
    if (handle_ != kNoHandle)
        win32::FlushAndClose(handle_, path_, [this] { flushWrites(); });
}

std::int64_t TFileStream::readAt(char* out, std::int64_t count, std::int64_t at)
{
    return win32::ReadAll(win32::AsHandle(handle_), out, count, at, path_);
}

void TFileStream::writeAt(const char* in, std::int64_t count, std::int64_t at)
{
    win32::WriteAll(win32::AsHandle(handle_), in, count, at, path_);
}

std::int64_t TFileStream::fileSize()
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(win32::AsHandle(handle_), &size))
        win32::RaiseLastWin32Error();
    return size.QuadPart;
}

void TFileStream::resizeFile(std::int64_t oldSize, std::int64_t newSize)
{
    const HANDLE file = win32::AsHandle(handle_);
    LARGE_INTEGER at{};
    at.QuadPart = newSize;
    // SetEndOfFile allocates what a grown file needs, so a full disk shows here; the former
    // size is then put back.
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        win32::RaiseLastWin32Error();
    if (!::SetEndOfFile(file)) {
        const DWORD error = ::GetLastError();
        at.QuadPart = oldSize;
        if (::SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
            ::SetEndOfFile(file);
        win32::RaiseWin32Error(error);
    }
}

}  // namespace tarnwick
