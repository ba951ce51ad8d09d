# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads),
# e.g. for scripts/windows-tests.sh:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQV7_BUILD_GUI=OFF
# The programs link libgcc, libstdc++ and winpthreads statically, so the
# .exe files run (also under wine) without any of the compiler's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV7_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV7_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV7_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QV7_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QV7_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the test programs through wine.
find_program(QV7_WINE NAMES wine wine64)
if(QV7_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV7_WINE})
endif()
