# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 Linux (32-bit long and pointers), run under qemu-user.
set(KESTREL_TARGET i686-linux-gnu)
set(KESTREL_QEMU_NAME qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
