# Cross-compiling the Windows programs with Debian's MinGW-w64, for the
# machine that the including toolchain file names in ZQ_MINGW_ARCH (i686 or
# x86_64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZQ_MINGW_ARCH})
set(ZQ_MINGW_TRIPLE ${ZQ_MINGW_ARCH}-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32
# model lacks. Everything is linked statically all the same.
set(CMAKE_C_COMPILER ${ZQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZQ_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
