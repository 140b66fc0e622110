#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Under qemu-user, a program loads its libraries from the target's sysroot or the build tree,
# never the host's own: qemu-user falls back to host files for paths missing from the sysroot,
# and a host's 32-bit x86 libraries, of another build than the sysroot's loader, hang threads.
# The emulated loader names each library it starts; a name that is the guest's path (the loader
# itself) must exist in the sysroot.
# Usage: emulated_libraries_test.sh SYSROOT BUILD_DIR RUN... PROGRAM
set -euo pipefail
sysroot=$1
build=$2
shift 2
loaded=$(env QEMU_SET_ENV=LD_DEBUG=libs "$@" x 2>&1 >/dev/null |
    sed -n 's/^.*calling init: //p')
echo "$loaded"
[ -n "$loaded" ] || { echo "the emulated loader named no library"; exit 1; }
failed=0
while read -r library; do
    case $library in
    "$sysroot"/* | "$build"/*) ;;
    *)
        if [ ! -e "$sysroot$library" ]; then
            echo "not from the sysroot or the build tree: $library"
            failed=1
        fi
        ;;
    esac
done <<<"$loaded"
exit "$failed"
