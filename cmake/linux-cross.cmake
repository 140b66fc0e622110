# SPDX-License-Identifier: MIT
# Shared part of the toolchain files for other Linux processors: Debian's cross compiler for
# KESTREL_TARGET (the GNU triple), its libraries in /usr/KESTREL_TARGET, and the programs run
# under qemu-user's KESTREL_QEMU_NAME with that folder as the root for the emulated loader.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${KESTREL_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${KESTREL_TARGET}-g++)

set(KESTREL_SYSROOT /usr/${KESTREL_TARGET})
set(CMAKE_FIND_ROOT_PATH ${KESTREL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KESTREL_QEMU_PROGRAM NAMES ${KESTREL_QEMU_NAME} NO_CMAKE_FIND_ROOT_PATH)
if(KESTREL_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-qemu.sh
        ${KESTREL_QEMU_PROGRAM} ${KESTREL_SYSROOT})
endif()
