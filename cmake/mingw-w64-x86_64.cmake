# Cross-building the Windows (x86-64) console program with MinGW-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix-threads flavour of the compiler is taken when it is there (the
# tests' framework wants full C++ threading), the default one otherwise.
# Everything is linked statically, so the .exe files need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VOKT_MINGW_PREFIX x86_64-w64-mingw32)
find_program(VOKT_MINGW_CXX NAMES ${VOKT_MINGW_PREFIX}-g++-posix ${VOKT_MINGW_PREFIX}-g++ REQUIRED)
find_program(VOKT_MINGW_CC NAMES ${VOKT_MINGW_PREFIX}-gcc-posix ${VOKT_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${VOKT_MINGW_CXX})
set(CMAKE_C_COMPILER ${VOKT_MINGW_CC})
find_program(CMAKE_RC_COMPILER NAMES ${VOKT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VOKT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the cross-built tests through Wine when it is installed.
find_program(VOKT_WINE NAMES wine)
if(VOKT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VOKT_WINE})
endif()

# zlib (Debian's libz-mingw-w64-dev) goes into the programs too, not beside
# them as zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
