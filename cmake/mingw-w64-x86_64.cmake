# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# for std::thread). Libraries come from /usr/x86_64-w64-mingw32 (zlib) and
# the prefix scripts/windows-deps.sh builds, named by ORVO_WINDOWS_PREFIX.
# Executables are linked statically, so one .exe runs with no DLL beside it,
# and tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVO_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVO_MINGW}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVO_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${ORVO_MINGW})
if(ORVO_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ORVO_WINDOWS_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} ${ORVO_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries are looked up as static archives only: see
# windows_dependencies.cmake, as CMake's platform file would undo it here.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(ORVO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVO_WINE})
endif()
