#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A top-level configure on a machine where GoogleTest cannot be found leaves the tests out and
# says so in one line, as the README's first command needs on a machine with only a compiler
# and CMake; the same folder configured again once GoogleTest is found has the tests. Asked for
# the tests all the same, the configure fails saying what to install or how to switch them off.
# CMAKE_ARGUMENTS go to every configure (compilers).
# Usage: googletest_optional_test.sh SOURCE_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
source=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/build

configure() {
    cmake -S "$source" -B "$tree" "$@" >"$work/configure.log" 2>&1
}
status=0
configure "$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON || { cat "$work/configure.log"; exit 1; }
said=$(grep -c 'GoogleTest' "$work/configure.log" || true)
if [ "$said" != 1 ] || ! grep -q '^-- GoogleTest not found (Debian package libgtest-dev): the tests are left out' \
    "$work/configure.log"; then
    cat "$work/configure.log"
    echo "without GoogleTest: $said lines on it, expected the one saying the tests are left out"
    status=1
fi
[ ! -e "$tree/tests" ] || { echo "without GoogleTest: the tests were configured"; status=1; }

configure "$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF || { cat "$work/configure.log"; exit 1; }
[ -e "$tree/tests/CTestTestfile.cmake" ] ||
    { echo "GoogleTest found at the next configure: the tests were not configured"; status=1; }

if configure "$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DKESTREL_BUILD_TESTING=ON; then
    echo "configured with the tests although GoogleTest is not found"
    status=1
fi
for hint in libgtest-dev -DKESTREL_BUILD_TESTING=OFF; do
    grep -q -e "$hint" "$work/configure.log" || { cat "$work/configure.log"; echo "no mention of $hint"; status=1; }
done
[ "$status" -ne 0 ] || echo "the tests are configured when GoogleTest is found, insisted on when asked for"
exit "$status"
