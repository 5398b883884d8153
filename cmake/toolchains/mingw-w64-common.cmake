# Shared part of the MinGW-w64 cross toolchains. The including file sets
# TAMRAK_MINGW_TRIPLE (i686-w64-mingw32 or x86_64-w64-mingw32) and
# CMAKE_SYSTEM_PROCESSOR first.
#
# The "-posix" compiler variants use the winpthreads thread model, which
# std::thread, std::mutex and std::condition_variable need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7 and later

set(CMAKE_C_COMPILER ${TAMRAK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAMRAK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAMRAK_MINGW_TRIPLE}-windres)

# Programs built here (the command-line tool, the tests) carry their C and
# C++ runtime inside, like the DLL, so that they run with system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${TAMRAK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built here run under Wine on the build machine.
find_program(TAMRAK_WINE wine)
if(TAMRAK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMRAK_WINE})
endif()
