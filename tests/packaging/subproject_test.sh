#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A parent project adds kestrel32 with add_subdirectory on a machine where GoogleTest cannot be
# found: it configures and builds without our tests, and its consumer works. Asked for the
# tests all the same, the configure fails saying what to install or how to switch them off.
# CMAKE_ARGUMENTS go to every configure (compilers, toolchain). A cross build passes, after "--",
# the command that runs its programs; it builds GoogleTest from its source, so the machine
# view without GoogleTest points that at a folder with none.
# Usage: subproject_test.sh SOURCE_DIR [CMAKE_ARGUMENT...] [-- RUN...]
set -euo pipefail
source=$1
shift
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure+=("$1")
    shift
done
run=("${@:2}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
parent=(-S "$source/tests/packaging/subproject" -DKESTREL32_SOURCE_DIR="$source"
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "${configure[@]}")
if [ "${#run[@]}" -gt 0 ]; then
    parent+=(-DKESTREL_GOOGLETEST_SOURCE="$work/no-googletest")
fi

cmake "${parent[@]}" -B "$work/parent" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/parent" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
[ "$("${run[@]}" "$work/parent/consumer")" = 61F9C3802281B096 ]
[ ! -e "$work/parent/kestrel32/tests" ] || { echo "the tests were configured"; exit 1; }

if cmake "${parent[@]}" -B "$work/with-tests" -DKESTREL_BUILD_TESTING=ON >"$work/tests.log" 2>&1; then
    echo "configured with the tests although GoogleTest is not found"
    exit 1
fi
for hint in libgtest-dev -DKESTREL_BUILD_TESTING=OFF; do
    grep -q -e "$hint" "$work/tests.log" || { cat "$work/tests.log"; echo "no mention of $hint"; exit 1; }
done
echo "builds as a subproject without GoogleTest"
