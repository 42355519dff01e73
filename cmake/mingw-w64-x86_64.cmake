# Cross build of the Windows programs on Debian: x86_64 mingw-w64 with the POSIX thread model
# (the win32 model of GCC 12 has no std::thread or std::mutex), linked statically so that each
# program is one .exe importing only Windows' own DLLs. Tests run under 64-bit Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNWICK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNWICK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_MINGW})
# Libraries built for Windows by the project's scripts (libcurl over Schannel, libdeflate).
if(TARNWICK_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARNWICK_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# zlib's import library would make the programs need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# Tests and the build-time test discovery run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
