#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A shared and a static configuration installed into one prefix, in both orders, as a
# distribution's -dev package holds them: the CMake package offers kestrel32::kestrel32_shared
# and kestrel32::kestrel32_static, and kestrel32::kestrel32 is the shared one; kestrel32.pc is
# the shared library's whichever came last, and kestrel32-static.pc links the archive; a C
# program links the archive with no C++ runtime; bin/ holds the shared configuration's program.
# BUILD_DIR is a shared configuration; the static one is configured afresh with BUILD_DIR's
# install directories, which --configure ARGUMENTs give.
# CMAKE_ARGUMENTS go to every configure (compilers, toolchain); CC compiles the pkg-config
# consumers. A cross build passes, after "--", the command that runs its programs.
# Usage: side_by_side_test.sh [--configure ARGUMENT]... BUILD_DIR SOURCE_DIR [CMAKE_ARGUMENT...]
#            [-- RUN...]
set -euo pipefail
install_dirs=()
while [ "$1" = --configure ]; do
    install_dirs+=("$2")
    shift 2
done
build=$1
source=$2
shift 2
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure+=("$1")
    shift
done
run=("${@:2}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source" -B "$work/static" "${configure[@]}" "${install_dirs[@]}" -DBUILD_SHARED_LIBS=OFF \
    >"$work/static.log" 2>&1 || { cat "$work/static.log"; exit 1; }
cmake --build "$work/static" >"$work/static.log" 2>&1 || { cat "$work/static.log"; exit 1; }
# The shared configuration's program, as it installs it alone.
cmake --install "$build" --prefix "$work/shared-only" --component Selftest >/dev/null

expected=61F9C3802281B096
status=0
fail() {
    echo "$order: $*"
    status=1
}
# Prints what PROGRAM needs of the library at run time, and of the C++ runtime.
needs() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(libkestrel32[^]]*\|libstdc++[^]]*\)\]$/\1/p' | xargs
}
for order in "shared static" "static shared"; do
    prefix=$work/${order// /-}
    for kind in $order; do
        tree=$build
        [ "$kind" = shared ] || tree=$work/static
        cmake --install "$tree" --prefix "$prefix" >/dev/null
    done
    libdir=$(dirname "$(find "$prefix" -name libkestrel32.a)")
    programs=$(cd "$prefix" && find bin -mindepth 1 -printf '%P ')
    [ "$programs" = "blowfish-selftest " ] || fail "bin/ holds [$programs]"
    cmp -s "$work/shared-only/bin/blowfish-selftest" "$prefix/bin/blowfish-selftest" ||
        fail "bin/blowfish-selftest is not the shared configuration's"
    # Named, since a prefix's lib64 is searched only on systems that use it.
    package=$libdir/cmake/kestrel32

    # Through the CMake package, each target by name and the default one.
    for target in kestrel32 kestrel32_shared kestrel32_static; do
        consumer=$work/consumer-${order// /-}-$target
        if ! cmake -S "$source/tests/packaging/consumer" -B "$consumer" "${configure[@]}" \
            -Dkestrel32_DIR="$package" -DKESTREL_CONSUMER_TARGET=kestrel32::$target \
            >"$consumer.log" 2>&1 || ! cmake --build "$consumer" >>"$consumer.log" 2>&1; then
            cat "$consumer.log"
            fail "kestrel32::$target does not build"
            continue
        fi
        want=libkestrel32.so.1
        [ "$target" != kestrel32_static ] || want=
        for program in consumer consumer_cxx17; do
            got=$(needs "$consumer/$program")
            # The C++ program needs the C++ runtime for itself; the C one must not.
            [ "$program" = consumer_cxx17 ] && got=${got/libstdc++.so.6/}
            [ "$(echo "$got" | xargs)" = "$want" ] ||
                fail "$program linked with kestrel32::$target needs [$got], expected [$want]"
            [ "$(LD_LIBRARY_PATH="$libdir" "${run[@]}" "$consumer/$program")" = "$expected" ] ||
                fail "$program linked with kestrel32::$target does not work"
        done
    done

    # Through pkg-config: the shared library by default, the archive through kestrel32-static.
    pc() {
        PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config "$@"
    }
    cflags=$(pc --cflags kestrel32)
    [[ $cflags != *KESTREL32_STATIC* ]] || fail "kestrel32.pc is the static library's: $cflags"
    [[ $(pc --static --cflags kestrel32) == *-DKESTREL32_STATIC* ]] ||
        fail "kestrel32.pc gives a static link no -DKESTREL32_STATIC"
    for module in kestrel32 kestrel32-static; do
        program=$work/pc-${order// /-}-$module
        # Split as a shell would: pkg-config escapes the spaces of a path.
        # shellcheck disable=SC2162 # the backslashes escape spaces in paths
        read -a flags <<<"$(pc --cflags --libs "$module")"
        "${CC:-cc}" -o "$program" "$source/tests/packaging/consumer/consumer.c" "${flags[@]}"
        want=libkestrel32.so.1
        [ "$module" = kestrel32 ] || want=
        [ "$(needs "$program")" = "$want" ] || fail "linked through $module.pc it needs [$(needs "$program")]"
        [ "$(LD_LIBRARY_PATH="$libdir" "${run[@]}" "$program")" = "$expected" ] ||
            fail "linked through $module.pc it does not work"
    done
done
[ "$status" -ne 0 ] || echo "shared and static work side by side, installed in either order"
exit "$status"
