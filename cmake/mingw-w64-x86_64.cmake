# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the -posix variant: Qt needs
# std::thread). The libraries come from the prefix that scripts/windows/toolchain.sh builds;
# name it with -DZENTAVO_MINGW_PREFIX=... or the environment variable of the same name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZENTAVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZENTAVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENTAVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENTAVO_MINGW_TRIPLE}-windres)

if(NOT ZENTAVO_MINGW_PREFIX AND DEFINED ENV{ZENTAVO_MINGW_PREFIX})
    set(ZENTAVO_MINGW_PREFIX "$ENV{ZENTAVO_MINGW_PREFIX}")
endif()
# try_compile projects see only what is listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTAVO_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ZENTAVO_MINGW_TRIPLE})
if(ZENTAVO_MINGW_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${ZENTAVO_MINGW_PREFIX}")
    list(APPEND CMAKE_PREFIX_PATH "${ZENTAVO_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's code generators (moc, rcc, uic) run on the build machine: Debian's own Qt 6.4.2.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# CTest and gtest discovery run each .exe under Wine, with the prefix's DLLs. (The toolchain
# script's own builds use a copy of this file, without the tree's scripts beside it.)
set(ZENTAVO_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine_run.sh")
if(ZENTAVO_MINGW_PREFIX AND EXISTS "${ZENTAVO_WINE_RUN}")
    set(CMAKE_CROSSCOMPILING_EMULATOR
        "${ZENTAVO_WINE_RUN};${ZENTAVO_MINGW_PREFIX}")
endif()
