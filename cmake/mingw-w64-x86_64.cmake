# SPDX-License-Identifier: MIT
# Cross build for Windows x86-64 with mingw-w64 (the posix-threads compilers), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime libraries go into each file, so the .exe and the DLL need only
# what Windows has: msvcrt.dll and the system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run the programs under Wine in a prefix of the build tree's own, with a temporary
# folder there too: Wine leaves a folder in the one it is given. -DKESTREL_WINE64=OFF builds
# as a machine without Wine does.
find_program(KESTREL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(KESTREL_WINE64)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/wine-tmp)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
        TMPDIR=${CMAKE_BINARY_DIR}/wine-tmp WINEDEBUG=-all ${KESTREL_WINE64})
endif()
