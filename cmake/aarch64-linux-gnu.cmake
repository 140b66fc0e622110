# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM Linux, run under qemu-user.
set(KESTREL_TARGET aarch64-linux-gnu)
set(KESTREL_QEMU_NAME qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
