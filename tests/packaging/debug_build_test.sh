#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What an optimised build leaves out (the stack is measured only where __OPTIMIZE__ is defined)
# must not leave the rest unused: the TARGETs build in a Debug configuration of their own,
# warnings as errors.
# CMAKE_ARGUMENTS go to the configure (compilers).
# Usage: debug_build_test.sh SOURCE_DIR TARGET... -- [CMAKE_ARGUMENT...]
set -euo pipefail
source=$1
shift
targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    targets+=("$1")
    shift
done
configure=("${@:2}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source" -B "$work/debug" "${configure[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DKESTREL_WERROR=ON -DKESTREL_BUILD_TESTING=ON >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
cmake --build "$work/debug" --target "${targets[@]}" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
echo "built in Debug with warnings as errors: ${targets[*]}"
