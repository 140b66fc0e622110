#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared and the static configuration, tests included, generated for Ninja: Ninja refuses
# a build in which two rules write one file (Makefiles let the later link overwrite it), so a
# dry run over everything finds any. As MSYS2 and vcpkg build it for Windows.
# CMAKE_ARGUMENTS go to every configure (compilers, toolchain).
# Usage: ninja_test.sh SOURCE_DIR NINJA [CMAKE_ARGUMENT...]
set -euo pipefail
source=$1
ninja=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for shared in ON OFF; do
    tree=$work/shared-$shared
    if ! cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" "$@" \
        -DBUILD_SHARED_LIBS=$shared -DKESTREL_BUILD_TESTING=ON >"$tree.log" 2>&1; then
        cat "$tree.log"
        exit 1
    fi
    if ! "$ninja" -C "$tree" -n >"$tree.log" 2>&1; then
        echo "BUILD_SHARED_LIBS=$shared:"
        grep -m 20 -i 'error\|multiple rules' "$tree.log"
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "both configurations have one rule per output"
exit "$status"
