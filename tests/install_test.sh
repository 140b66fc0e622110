#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library and the self-test into a fresh prefix and checks the installed tree:
# the self-test runs from anywhere and finds its library through a RUNPATH relative to itself
# with no empty element, the CMake package asks nothing of a consumer's language standard, and
# another project builds against the library by CMake package (as C and as C++17) and by
# pkg-config.
#   relative  installs BUILD_DIR with the install directories it was configured with
#   absolute  configures SOURCE_DIR afresh with absolute install directories, as Nix and some
#             distributions pass them: bindir and libdir under the prefix, includedir outside
# CMAKE_ARGUMENTS go to every configure (compilers, toolchain); CC compiles the pkg-config
# consumer. A cross build passes, after "--", the command that runs its programs (qemu-user,
# which hands its environment to the program it runs).
# Usage: install_test.sh BUILD_DIR SOURCE_DIR relative|absolute [CMAKE_ARGUMENT...] [-- RUN...]
set -euo pipefail
build=$1
source=$2
mode=$3
shift 3
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure+=("$1")
    shift
done
run=("${@:2}")
toolchain=
for argument in "${configure[@]}"; do
    case $argument in
        -DCMAKE_TOOLCHAIN_FILE=*) toolchain=${argument#*=} ;;
    esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

case $mode in
    relative)
        cmake --install "$build" --prefix "$prefix" >/dev/null
        ;;
    absolute)
        headers=$work/headers/include
        cmake -S "$source" -B "$work/build" "${configure[@]}" -DKESTREL_BUILD_TESTING=OFF \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_BINDIR="$prefix/bin" \
            -DCMAKE_INSTALL_LIBDIR="$prefix/lib64" -DCMAKE_INSTALL_INCLUDEDIR="$headers" >/dev/null
        cmake --build "$work/build" -j 2 --target kestrel32 blowfish-selftest-installed >/dev/null
        cmake --install "$work/build" >/dev/null
        ;;
    *)
        echo "unknown mode $mode"
        exit 2
        ;;
esac

library=$(find "$work" -name libkestrel32.so.1 -path "$prefix/*")
libdir=$(dirname "$library")
bindir=$prefix/bin
expected_runpath="\$ORIGIN/$(realpath --relative-to="$bindir" "$libdir")"
"$source/tests/runpath_test.sh" --expect "$bindir/blowfish-selftest" "$expected_runpath" "$prefix"

# Run from elsewhere with no search path set: the RUNPATH alone must find the library.
for case in "listing.txt 0 x" "clean_run.txt 0"; do
    read -r golden status arguments <<<"$case"
    # shellcheck disable=SC2086
    (cd / && env -u LD_LIBRARY_PATH "$source/tests/expect_output.sh" \
        "$source/tests/golden/$golden" "$status" "${run[@]}" "$bindir/blowfish-selftest" $arguments)
done

if grep -r INTERFACE_COMPILE_FEATURES "$libdir/cmake/kestrel32"; then
    echo "the installed package passes a language standard on to its consumers"
    exit 1
fi

expected=61F9C3802281B096
# Found by its prefix; a libdir of lib64 is searched only on systems that use it, so there
# the consumer is pointed at the package itself. A cross build's package search stays inside
# the target's root folder; a staging prefix, the host's copy of a tree for the target, is
# searched as it is.
if [ "$mode" = absolute ]; then
    found_by=-Dkestrel32_DIR="$libdir/cmake/kestrel32"
elif [ -n "$toolchain" ]; then
    found_by=-DCMAKE_STAGING_PREFIX="$prefix"
else
    found_by=-DCMAKE_PREFIX_PATH="$prefix"
fi
cmake -S "$source/tests/consumer" -B "$work/consumer" "${configure[@]}" "$found_by" >/dev/null
cmake --build "$work/consumer" >/dev/null
[ "$(LD_LIBRARY_PATH="$libdir" "${run[@]}" "$work/consumer/consumer")" = "$expected" ]
[ "$(LD_LIBRARY_PATH="$libdir" "${run[@]}" "$work/consumer/consumer_cxx17")" = "$expected" ]

pc_dir=$libdir/pkgconfig
pc() {
    PKG_CONFIG_PATH="$pc_dir" pkg-config "$@" kestrel32
}
# shellcheck disable=SC2016 # the file's own ${pcfiledir}, written out, not expanded here
grep -q '^prefix=${pcfiledir}/' "$pc_dir/kestrel32.pc" ||
    { echo "the .pc file's prefix is not relative to its folder"; exit 1; }
[ "$(realpath "$(pc --variable=libdir)")" = "$libdir" ]
if [ "$mode" = absolute ]; then
    [ "$(pc --variable=includedir)" = "$headers" ]
fi
# shellcheck disable=SC2046
"${CC:-cc}" -o "$work/consumer-pc" "$source/tests/consumer/consumer.c" $(pc --cflags --libs)
[ "$(LD_LIBRARY_PATH="$libdir" "${run[@]}" "$work/consumer-pc")" = "$expected" ]
echo "installed tree works ($mode install directories)"
