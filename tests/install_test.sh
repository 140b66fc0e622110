#!/usr/bin/env bash
# Installs the build into a fresh prefix, then checks that the installed self-test finds its
# library, and that another project can build against the library by CMake package and by
# pkg-config.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix

# Run from elsewhere with no search path set: the relative RUNPATH must find the library.
(cd / && env -u LD_LIBRARY_PATH "$prefix/bin/blowfish-selftest" x) >"$work/listing"
cmp "$source/tests/golden/listing.txt" "$work/listing"

expected=61F9C3802281B096
cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
[ "$(LD_LIBRARY_PATH="$prefix/lib" "$work/consumer/consumer")" = "$expected" ]

pc_dir=$(dirname "$(find "$prefix" -name kestrel32.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs kestrel32)
# shellcheck disable=SC2086
cc -o "$work/consumer-pc" "$source/tests/consumer/consumer.c" $flags
[ "$(LD_LIBRARY_PATH="$prefix/lib" "$work/consumer-pc")" = "$expected" ]
echo "installed tree works"
