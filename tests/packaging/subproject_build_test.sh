#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A parent project builds kestrel32 as part of itself, with add_subdirectory and with
# FetchContent from an archive of the sources (no network, no .git): its `all` builds our
# library and nothing else of ours, its consumer works, and its install holds nothing of ours
# unless it sets KESTREL_INSTALL, and then the library's files but no self-test.
# CMAKE_ARGUMENTS go to every configure (compilers, toolchain). A cross build passes, after "--",
# the command that runs its programs.
# Usage: subproject_build_test.sh SOURCE_DIR [CMAKE_ARGUMENT...] [-- RUN...]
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

# The sources as a release archive holds them.
archive=$work/kestrel32.tar.gz
"$source/tests/packaging/copy_sources.sh" "$work/sources"
tar -C "$work/sources" -czf "$archive" .
rm -rf "$work/sources"

status=0
fail() {
    echo "$way: $*"
    status=1
}
for way in add_subdirectory FetchContent; do
    parent=$work/$way
    by=()
    [ "$way" = add_subdirectory ] || by=(-DKESTREL32_ARCHIVE="$archive")
    if ! cmake -S "$source/tests/packaging/subproject" -B "$parent" -DKESTREL32_SOURCE_DIR="$source" \
        "${by[@]}" "${configure[@]}" >"$work/$way.log" 2>&1 ||
        ! cmake --build "$parent" >>"$work/$way.log" 2>&1; then
        cat "$work/$way.log"
        fail "the parent does not build"
        continue
    fi
    [ "$("${run[@]}" "$parent/consumer")" = 61F9C3802281B096 ] || fail "the consumer does not work"
    # FetchContent unpacks our sources into the parent's build tree.
    built=$(find "$parent" -path "$parent/_deps/kestrel32-src" -prune -o \( -name 'blowfish-selftest*' \
        -o -name 'pi_words*' -o -name 'render_expected*' -o -name '*_tests' \) -type f -print |
        sed "s|^$parent/||" | xargs)
    [ -z "$built" ] || fail "the parent's build built more than our library: $built"

    for install in OFF ON; do
        cmake "$parent" -DKESTREL_INSTALL=$install >/dev/null
        prefix=$work/$way-install-$install
        cmake --install "$parent" --prefix "$prefix" >/dev/null
        files=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
        ours=$(echo "$files" | grep -vx bin/consumer || true)
        if [ "$install" = OFF ]; then
            [ -z "$ours" ] || fail "installed, with KESTREL_INSTALL off: $(echo "$ours" | xargs)"
            continue
        fi
        for wanted in '.*/libkestrel32\.so\.1' include/kestrel32/blowfish.h \
            '.*/cmake/kestrel32/kestrel32Config\.cmake' '.*/pkgconfig/kestrel32\.pc' \
            share/doc/kestrel32/LICENSE; do
            echo "$ours" | grep -qx "$wanted" || fail "KESTREL_INSTALL on installs no $wanted"
        done
        ! echo "$ours" | grep blowfish-selftest || fail "KESTREL_INSTALL on installs the self-test"
    done
done
[ "$status" -ne 0 ] || echo "as a subproject, only the library is built and installed only when asked"
exit "$status"
