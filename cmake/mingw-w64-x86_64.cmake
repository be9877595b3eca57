# Cross-builds for 64-bit Windows with Debian's MinGW-w64. The posix-thread compilers: the default
# alternative uses the win32 thread model, which has no std::thread and which Qt cannot use.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUENVARO_WINDOWS_PREFIX=<prefix>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Libraries and headers come from the MinGW sysroot and from the prefixes of the Windows builds of
# Qt, libcurl, QtKeychain, SQLite, zlib and QuaZip only; programs (moc, uic, rcc, the icon tools)
# from the build machine.
# QUENVARO_WINDOWS_PREFIX (tools/windows.sh sets it) is where those Windows builds are installed.
if(NOT QUENVARO_WINDOWS_PREFIX)
    set(QUENVARO_WINDOWS_PREFIX "$ENV{QUENVARO_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENVARO_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${QUENVARO_WINDOWS_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${QUENVARO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's nlohmann-json config adds the build machine's /usr/include, whose glibc headers break a
# MinGW build; this one points at the json headers alone.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "nlohmann-json for the cross-build")
