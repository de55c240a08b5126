# SPDX-License-Identifier: GPL-3.0-or-later
# CMake toolchain for 64-bit Windows with Debian's mingw-w64 (posix thread model, so that
# std::thread and std::mutex exist). Libraries come from the prefix named by
# HALVIDOR_WINDOWS_PREFIX (a cache variable or the environment), which scripts/windows.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(halvidor_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${halvidor_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${halvidor_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${halvidor_mingw}-windres)
set(CMAKE_AR ${halvidor_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${halvidor_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT HALVIDOR_WINDOWS_PREFIX AND DEFINED ENV{HALVIDOR_WINDOWS_PREFIX})
    set(HALVIDOR_WINDOWS_PREFIX "$ENV{HALVIDOR_WINDOWS_PREFIX}")
endif()
set(HALVIDOR_WINDOWS_PREFIX "${HALVIDOR_WINDOWS_PREFIX}" CACHE PATH
    "Prefix with the cross-built dependencies")
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVIDOR_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${halvidor_mingw} ${HALVIDOR_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libz.dll.a sits beside libz.a; only static archives are wanted.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config must see the cross prefix only, never the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR}
    "${HALVIDOR_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${halvidor_mingw}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

find_program(HALVIDOR_WINE NAMES wine)
if(HALVIDOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVIDOR_WINE})
endif()
