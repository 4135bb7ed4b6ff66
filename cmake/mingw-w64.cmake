# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads flavour).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${TOOLCHAIN_PREFIX}-gcc-posix ${TOOLCHAIN_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TOOLCHAIN_PREFIX}-g++-posix ${TOOLCHAIN_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TOOLCHAIN_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Run cross-built test programs under Wine, in Linux processes laid out
# without randomness (setarch -R): Wine places the memory every Windows
# process has at a fixed address, and in a process laid out at random that
# place is now and then taken. Wine then ends the process at once, with
# status 1 ("failed to map the shared user data" on its error channel only).
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  find_program(SETARCH_PROGRAM setarch REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SETARCH_PROGRAM} -R ${WINE_PROGRAM})
endif()
