#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows install, run under Wine: the installed self-test passes, and a C consumer built
# against the installed tree, through the CMake package and through pkg-config, prints a
# published ECB answer.
#   shared  installs BUILD_DIR (of either kind): the DLL in bin, its import library libKESTREL32.dll.a in lib,
#           which pkg-config's -lKESTREL32 finds; consumers run with the DLL beside them
#   static  configures SOURCE_DIR afresh with BUILD_SHARED_LIBS off: the install holds
#           libKESTREL32.a and no DLL, import library or program; consumers link the archive,
#           import no KESTREL32.dll and export nothing
#   side-by-side
#           installs a static configuration and BUILD_DIR, a shared one, into one prefix:
#           kestrel32::kestrel32 and kestrel32.pc are the DLL's,
#           kestrel32::kestrel32_static and kestrel32-static.pc the archive's, and a static
#           link through `pkg-config --static kestrel32` takes the archive too
# CMAKE_ARGUMENTS go to every configure (the toolchain); CC compiles the pkg-config consumer;
# RUN is the command that runs a Windows program (Wine in its prefix).
# Usage: install_test.sh BUILD_DIR SOURCE_DIR shared|static|side-by-side OBJDUMP
#            [CMAKE_ARGUMENT...] -- RUN...
set -euo pipefail
build=$1
source=$2
mode=$3
objdump=$4
shift 4
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure+=("$1")
    shift
done
run=("${@:2}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

case $mode in
    shared)
        cmake --install "$build" --prefix "$prefix" >/dev/null
        ;;
    static)
        cmake -S "$source" -B "$work/build" "${configure[@]}" -DBUILD_SHARED_LIBS=OFF \
            -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
        cmake --build "$work/build" >/dev/null
        cmake --install "$work/build" >/dev/null
        ;;
    side-by-side)
        # The static one first: the shared one's kestrel32.pc must replace its.
        cmake -S "$source" -B "$work/build" "${configure[@]}" -DBUILD_SHARED_LIBS=OFF \
            -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
        cmake --build "$work/build" >/dev/null
        cmake --install "$work/build" >/dev/null
        cmake --install "$build" --prefix "$prefix" >/dev/null
        ;;
    *)
        echo "unknown mode $mode"
        exit 2
        ;;
esac

installed=(include/kestrel32/blowfish.h lib/cmake/kestrel32/kestrel32Config.cmake
    lib/pkgconfig/kestrel32.pc share/doc/kestrel32/LICENSE)
shared_only=(bin/KESTREL32.dll bin/blowfish-selftest.exe share/man/man1/blowfish-selftest.1)
if [ "$mode" = static ]; then
    for file in "${shared_only[@]}"; do
        [ ! -e "$prefix/$file" ] || { echo "a static install holds $file"; exit 1; }
    done
else
    installed+=("${shared_only[@]}")
fi
for file in "${installed[@]}"; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
# BUILD_DIR may be a static configuration too, so what was installed decides.
linkage=shared
if [ "$mode" = side-by-side ]; then
    if [ ! -f "$prefix/lib/libKESTREL32.a" ] || [ ! -f "$prefix/lib/libKESTREL32.dll.a" ]; then
        echo "not both the archive and the import library installed"
        exit 1
    fi
elif [ -e "$prefix/lib/libKESTREL32.a" ]; then
    linkage=static
    [ ! -e "$prefix/lib/libKESTREL32.dll.a" ] || { echo "a static install has an import library"; exit 1; }
else
    [ -f "$prefix/lib/libKESTREL32.dll.a" ] || { echo "no import library installed"; exit 1; }
fi
if [ "$mode" = static ] && [ "$linkage" != static ]; then
    echo "no static library installed"
    exit 1
fi

if [ "$linkage" = shared ]; then
    "$source/tests/program/expect_output.sh" --crlf "$source/tests/golden/clean_run.txt" 0 \
        "${run[@]}" "$prefix/bin/blowfish-selftest.exe"
fi

expected=61F9C3802281B096
# Runs a consumer: beside a copy of the DLL when it is linked to it. Linked statically, it
# imports no KESTREL32.dll and exports none of the library's functions.
consume() {
    local program=$1
    if [ "$linkage" = static ]; then
        if "$objdump" -p "$program" | grep -q 'DLL Name: KESTREL32.dll'; then
            echo "$(basename "$program") linked statically but imports KESTREL32.dll"
            exit 1
        fi
        if "$objdump" -p "$program" | grep -qE '^[[:space:]]*\[ *[0-9]+\] BF_'; then
            echo "$(basename "$program") re-exports the library's functions"
            exit 1
        fi
    else
        cp "$prefix/bin/KESTREL32.dll" "$(dirname "$program")/"
    fi
    [ "$("${run[@]}" "$program" | tr -d '\r')" = "$expected" ]
}

cmake -S "$source/tests/packaging/consumer" -B "$work/consumer" "${configure[@]}" \
    -Dkestrel32_DIR="$prefix/lib/cmake/kestrel32" >/dev/null
cmake --build "$work/consumer" >/dev/null
consume "$work/consumer/consumer.exe"
consume "$work/consumer/consumer_cxx17.exe"

pc() {
    PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@" kestrel32
}
expected_libs="-L$prefix/lib -lKESTREL32"
[ "$(pc --libs | xargs)" = "$expected_libs" ] ||
    { echo "pkg-config --libs: $(pc --libs), expected $expected_libs"; exit 1; }
mkdir "$work/pc"
# The header stays C89 for its consumers, with the flags pkg-config gives them.
# shellcheck disable=SC2046
"$CC" -std=c89 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
    "$source/tests/packaging/consumer/header_c89.c" $(pc --static --cflags)
# shellcheck disable=SC2046
"$CC" -o "$work/pc/consumer.exe" "$source/tests/packaging/consumer/consumer.c" $(pc --static --cflags --libs)
consume "$work/pc/consumer.exe"

if [ "$mode" = side-by-side ]; then
    linkage=static
    cmake -S "$source/tests/packaging/consumer" -B "$work/consumer-static" "${configure[@]}" \
        -Dkestrel32_DIR="$prefix/lib/cmake/kestrel32" \
        -DKESTREL_CONSUMER_TARGET=kestrel32::kestrel32_static >/dev/null
    cmake --build "$work/consumer-static" >/dev/null
    consume "$work/consumer-static/consumer.exe"
    consume "$work/consumer-static/consumer_cxx17.exe"
    # shellcheck disable=SC2046
    "$CC" -o "$work/pc/consumer-static.exe" "$source/tests/packaging/consumer/consumer.c" \
        $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kestrel32-static)
    consume "$work/pc/consumer-static.exe"
    # -static makes the linker take the archive where -l finds both.
    # shellcheck disable=SC2046
    "$CC" -static -o "$work/pc/consumer-linked-static.exe" "$source/tests/packaging/consumer/consumer.c" \
        $(pc --static --cflags --libs)
    consume "$work/pc/consumer-linked-static.exe"
fi
echo "installed Windows tree works ($mode library)"
