#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulator of the toolchain files for other Linux processors: runs PROGRAM under qemu-user
# with SYSROOT as the root for the emulated loader.
# The emulated loader's search path is the caller's LD_LIBRARY_PATH followed by the sysroot's
# libraries, which must come before anything it finds through the host's /etc/ld.so.cache:
# qemu-user falls back to host files for any path missing from the sysroot, and a host with
# 32-bit x86 libraries of its own would otherwise mix them with the sysroot's loader. Other
# settings for the emulated program only go in QEMU_SET_ENV.
# Usage: run-under-qemu.sh QEMU SYSROOT PROGRAM [ARGUMENT...]
set -euo pipefail
qemu=$1
sysroot=$2
shift 2
search_path=${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$sysroot/lib
exec "$qemu" -L "$sysroot" -E LD_LIBRARY_PATH="$search_path" "$@"
