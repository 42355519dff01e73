// win32_util.h -- small Win32 helpers shared by the layer's file code (not part of its interface).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// windows.h names these after its A functions; the layer's own functions carry the plain names.
#undef DeleteFile
#undef CreateFile

namespace tarnwick::win32 {

// The documented code for a Windows error: 2, 3, 4 and 5 stay, a full disk (ERROR_DISK_FULL,
// ERROR_HANDLE_DISK_FULL) is 101, any other code is passed on as it is ("Erreur E/S 32" for a
// sharing violation).
int ErrorCodeFromWin32(DWORD error);
[[noreturn]] void RaiseWin32Error(DWORD error);
[[noreturn]] void RaiseLastWin32Error();

// The documented code for an errno armed in the fault seam on path: a missing file is 2, but a
// missing folder on the way to it is 3, as the system tells the two apart.
int ErrorCodeForFault(int err, const std::string& path);

inline HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// ReadFile / WriteFile at a position until done (or the end of the file, for reads). Failures
// raise EInOutError with the documented code; both consult the fault seam first.
std::int64_t ReadAll(HANDLE file, char* out, std::int64_t count, std::int64_t at, const std::string& path);
void WriteAll(HANDLE file, const char* in, std::int64_t count, std::int64_t at, const std::string& path);

// Runs flush, then closes the handle whatever happened, and sets it to INVALID_HANDLE_VALUE. A
// failing flush or close (or a close failure armed in the fault seam) raises afterwards.
void FlushAndClose(std::intptr_t& handle, const std::string& path, const std::function<void()>& flush);


}  // namespace tarnwick::win32
