#!/usr/bin/env bash
# Installs the build into a fresh prefix, then checks that the installed self-test finds its
# library, and that another project can build against the library by CMake package and by
# pkg-config.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [C_COMPILER TOOLCHAIN_FILE RUN...]
# A cross build passes its C compiler and toolchain file, for the consumers, and the command
# that runs its programs (qemu-user, which hands its environment to the program it runs).
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix

cc=cc
find_kestrel32=(-DCMAKE_PREFIX_PATH="$prefix")
run=()
if [ $# -gt 2 ]; then
    cc=$3
    # A cross build's package search stays inside the target's root folder; a staging prefix,
    # the host's copy of a tree for the target, is searched as it is.
    find_kestrel32=(-DCMAKE_TOOLCHAIN_FILE="$4" -DCMAKE_STAGING_PREFIX="$prefix")
    run=("${@:5}")
fi

# Run from elsewhere with no search path set: the relative RUNPATH must find the library.
(cd / && env -u LD_LIBRARY_PATH "${run[@]}" "$prefix/bin/blowfish-selftest" x) >"$work/listing"
cmp "$source/tests/golden/listing.txt" "$work/listing"

expected=61F9C3802281B096
cmake -S "$source/tests/consumer" -B "$work/consumer" "${find_kestrel32[@]}" >/dev/null
cmake --build "$work/consumer" >/dev/null
[ "$(LD_LIBRARY_PATH="$prefix/lib" "${run[@]}" "$work/consumer/consumer")" = "$expected" ]

pc_dir=$(dirname "$(find "$prefix" -name kestrel32.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs kestrel32)
# shellcheck disable=SC2086
"$cc" -o "$work/consumer-pc" "$source/tests/consumer/consumer.c" $flags
[ "$(LD_LIBRARY_PATH="$prefix/lib" "${run[@]}" "$work/consumer-pc")" = "$expected" ]
echo "installed tree works"
