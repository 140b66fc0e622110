#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A build folder whose first configure found no compiler (clang named before it was installed)
# cached empty compiler flags; configured again once the compiler is there, it gets the flags
# that compiler gives a fresh folder, and keeps a flag the user gave.
# The compilers are CC and CXX, reached through names that exist only for the second configure.
# Usage: stale_flags_test.sh SOURCE_DIR CC CXX
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# The cached value of VARIABLE in the build folder FOLDER.
cached() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
configure() {
    PATH="$work/bin:$PATH" cmake -S "$source" -B "$1" -DCMAKE_C_COMPILER=kestrel-test-cc \
        -DCMAKE_CXX_COMPILER=kestrel-test-c++ -DKESTREL_BUILD_TESTING=OFF \
        -DCMAKE_EXE_LINKER_FLAGS_RELEASE:STRING=-Wl,-O1 >"$1.log" 2>&1
}

if configure "$work/stale"; then
    echo "configured with compilers that are not there"
    exit 1
fi
printf '#!/bin/sh\nexec "%s" "$@"\n' "$2" >"$work/bin/kestrel-test-cc"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$3" >"$work/bin/kestrel-test-c++"
chmod +x "$work/bin/kestrel-test-cc" "$work/bin/kestrel-test-c++"
configure "$work/stale" || { cat "$work/stale.log"; exit 1; }
configure "$work/fresh" || { cat "$work/fresh.log"; exit 1; }

status=0
for variable in CMAKE_C_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELEASE CMAKE_CXX_FLAGS_DEBUG \
    CMAKE_EXE_LINKER_FLAGS_RELEASE; do
    stale=$(cached "$work/stale" "$variable")
    fresh=$(cached "$work/fresh" "$variable")
    if [ "$stale" != "$fresh" ]; then
        echo "$variable: '$stale' once the compiler is found, '$fresh' in a fresh folder"
        status=1
    fi
done
[ -n "$(cached "$work/fresh" CMAKE_CXX_FLAGS_RELEASE)" ] ||
    { echo "no flags for Release in a fresh folder either"; status=1; }
[ "$(cached "$work/stale" CMAKE_EXE_LINKER_FLAGS_RELEASE)" = -Wl,-O1 ] ||
    { echo "the linker flag given was not kept"; status=1; }
[ "$status" -ne 0 ] || echo "a configure that found no compiler leaves no flags behind"
exit "$status"
