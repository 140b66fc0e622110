#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A top-level configure given no build type builds optimised (Release); a build type that is
# given, None as distributions pass it included, is kept; and a parent project that adds this
# one keeps its own choice, an empty one too.
# CMAKE_ARGUMENTS go to every configure (compilers, toolchain), never a build type.
# Usage: build_type_test.sh SOURCE_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
source=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the build type the configure of the given arguments ends with.
build_type() {
    local tree=$work/$1
    shift
    cmake "$@" -B "$tree" -DKESTREL_BUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        >"$tree.log" 2>&1 || { cat "$tree.log"; exit 1; }
    sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$tree/CMakeCache.txt"
}
status=0
for case in "unset Release" "None None" "Debug Debug" "MinSizeRel MinSizeRel"; do
    read -r given expected <<<"$case"
    arguments=(-S "$source" "$@")
    [ "$given" = unset ] || arguments+=(-DCMAKE_BUILD_TYPE="$given")
    got=$(build_type "$given" "${arguments[@]}")
    [ "$got" = "$expected" ] || { echo "build type $given: configured as '$got', expected $expected"; status=1; }
done
# The library of the unset build type is compiled with Release's optimisation.
grep -q '"command": .* -O3 .*key_schedule\.cpp' "$work/unset/compile_commands.json" ||
    { echo "no build type: the library is not compiled with -O3"; status=1; }

got=$(build_type parent -S "$source/tests/packaging/subproject" -DKESTREL32_SOURCE_DIR="$source" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@")
[ -z "$got" ] || { echo "as a subproject: the parent's empty build type became '$got'"; status=1; }
exit "$status"
