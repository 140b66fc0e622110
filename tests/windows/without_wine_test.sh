#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build configured on a machine without Wine, as distributions' MinGW builders
# are: the configure names Wine's package and every test it leaves out, and no test that is
# left in starts a Windows program.
# Usage: without_wine_test.sh SOURCE_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
source=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A Wine the toolchain file takes as not found.
cmake -S "$source" -B "$work/build" "$@" -DKESTREL_WINE64=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
line=$(grep 'Not found, wine64' "$work/configure.log") ||
    { cat "$work/configure.log"; echo "the configure does not say that Wine is missing"; exit 1; }
status=0
grep -q 'Debian package wine64' <<<"$line" || { echo "no package named: $line"; status=1; }
left_out=" ${line#*left out } "
for test in check_run_no_argument listing_empty_argument fault_zero_key_block_fault \
    link_client_switches_modes install_and_consume_shared; do
    [[ $left_out == *" $test "* ]] || { echo "$test is not named as left out"; status=1; }
done
# Each test that is left in, and what it runs.
(cd "$work/build" && ctest --show-only=json-v1) >"$work/tests.json"
tests=$(cd "$work/build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
for test in $tests; do
    [[ $left_out != *" $test "* ]] || { echo "$test is left out and still listed"; status=1; }
done
if grep -qE 'wine64|WINEPREFIX|wine_prefix' "$work/tests.json"; then
    echo "a test left in runs Wine:"
    grep -E 'wine64|WINEPREFIX|wine_prefix' "$work/tests.json" | head
    status=1
fi
for test in library_exports_only_the_api windows_files_need_only_system_dlls; do
    grep -qx "$test" <<<"$tests" || { echo "$test, which needs no Wine, is left out"; status=1; }
done
[ "$status" -ne 0 ] || echo "configured without Wine, $(wc -w <<<"$left_out") tests left out"
exit "$status"
