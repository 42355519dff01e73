// folder_handle_win32.cpp -- a folder's handle, held without FILE_SHARE_DELETE: while it is
// open nobody can rename, delete or replace the folder (nor a folder above it, which holds an
// open folder), so the operations by path through it reach this very folder.
#include "win32_util.h"

#include "runtime/errors.h"
#include "runtime/fault.h"
#include "runtime/filesystem.h"
#include "runtime/folder_handle.h"

namespace tarnwick {
namespace {

// FILE_LIST_DIRECTORY is data access, so the share mode is enforced against others (an open for
// attributes alone would not be); without FILE_SHARE_DELETE nobody may delete or rename it.
HANDLE openFolder(const std::string& path, bool followLink)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE folder = ::CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        win32::RaiseLastWin32Error();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool read = ::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) != 0;
    const bool isFolder = read && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = read && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                        IsReparseTagNameSurrogate(tag.ReparseTag);
    if (!isFolder || (!followLink && isLink)) {
        ::CloseHandle(folder);
        win32::RaiseWin32Error(ERROR_DIRECTORY);
    }
    return folder;
}

}  // namespace

TFolderHandle TFolderHandle::Open(const std::string& path)
{
    return TFolderHandle(path, reinterpret_cast<std::intptr_t>(openFolder(path, true)));
}

void TFolderHandle::close() noexcept
{
    if (handle_ != kNoHandle)
        ::CloseHandle(win32::AsHandle(handle_));
    handle_ = kNoHandle;
}

TFolderHandle TFolderHandle::OpenFolder(const std::string& name) const
{
    const std::string path = PathOf(name);
    return TFolderHandle(path, reinterpret_cast<std::intptr_t>(openFolder(path, false)));
}

bool TFolderHandle::MakeFolder(const std::string& name) const
{
    if (::CreateDirectoryA(PathOf(name).c_str(), nullptr))
        return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return false;
    win32::RaiseWin32Error(error);
}

std::unique_ptr<TFileStream> TFolderHandle::CreateNewFile(const std::string& name) const
{
    const std::string path = PathOf(name);
    if (const int err = fault::Check(fault::Op::Create, path))
        throw EInOutError(win32::ErrorCodeForFault(err, path));
    // CREATE_NEW fails on anything at path, a link included, so nothing existing is opened.
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return nullptr;
        win32::RaiseWin32Error(error);
    }
    return std::make_unique<TFileStream>(path, TFileStream::TOpened{reinterpret_cast<std::intptr_t>(file)});
}

void TFolderHandle::RenameOver(const std::string& from, const std::string& to) const
{
    const std::string target = PathOf(to);
    if (const int err = fault::Check(fault::Op::Rename, target))
        throw EInOutError(win32::ErrorCodeForFault(err, target));
    if (!::MoveFileExA(PathOf(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        win32::RaiseLastWin32Error();
}

bool TFolderHandle::DeleteFile(const std::string& name) const { return ::DeleteFileA(PathOf(name).c_str()) != 0; }

bool TFolderHandle::RemoveFolder(const std::string& name) const
{
    return ::RemoveDirectoryA(PathOf(name).c_str()) != 0;
}

}  // namespace tarnwick
