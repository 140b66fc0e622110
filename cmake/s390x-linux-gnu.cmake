# SPDX-License-Identifier: MIT
# Cross build for s390x Linux (big-endian, 64-bit), run under qemu-user.
set(KESTREL_TARGET s390x-linux-gnu)
set(KESTREL_QEMU_NAME qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
