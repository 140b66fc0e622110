#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's first command in a fresh Debian 12 root holding only build-essential, cmake and
# git over the essential packages (debootstrap's minbase), made from the machine's own bookworm
# mirror: the configure says in one line that the tests are left out for want of GoogleTest,
# the library and the self-test build, and the self-test's clean run is exact. Without root,
# debootstrap, or a bookworm mirror in the apt sources that answers, it says that it left the
# check out, and passes. The root is kept in WORK_DIR/root for the next run; the sources are
# copied into it afresh.
# Usage: fresh_root_test.sh WORK_DIR
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
root=$work/root

left_out() {
    echo "the README's first command in a fresh Debian 12 root: left out, $*"
    exit 0
}

# The first URI of the apt sources that serves bookworm itself, in either format.
bookworm_mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = "" }
        {
            types = ""; uris = ""; suites = ""
            count = split($0, lines, "\n")
            for (i = 1; i <= count; i++) {
                line = lines[i]
                if (sub(/^Types:/, "", line)) types = " " line " "
                else if (sub(/^URIs:/, "", line)) uris = line
                else if (sub(/^Suites:/, "", line)) suites = " " line " "
            }
            gsub(/\t/, " ", types)
            gsub(/\t/, " ", suites)
            if (types ~ / deb / && suites ~ / bookworm / && split(uris, uri, " ") > 0) print uri[1]
        }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -E -n 's/^deb[ \t]+(\[[^]]*\][ \t]+)?([^ \t]+)[ \t]+bookworm([ \t].*)?$/\2/p' "$file"
    done
}

[ "$(id -u)" = 0 ] || left_out "it needs root for debootstrap and chroot"
command -v debootstrap >/dev/null || left_out "it needs debootstrap (Debian package debootstrap)"
command -v unshare >/dev/null || left_out "it needs unshare (Debian package util-linux)"
mirror=$(bookworm_mirror | head -n 1)
[ -n "$mirror" ] || left_out "no bookworm mirror in the apt sources"

# Made once and kept: a root without the mark of a finished minbase debootstrap is made again.
# Any mount debootstrap makes is in a namespace of its own, gone when it ends.
if [ ! -e "$work/root-minbase.made" ]; then
    rm -rf "$root"
    echo "== debootstrap bookworm from $mirror into $root"
    if ! unshare --mount --fork debootstrap --variant=minbase --include=build-essential,cmake,git \
        bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
        if grep -q "Failed getting release file" "$work/debootstrap.log"; then
            rm -rf "$root"
            left_out "debootstrap could not reach $mirror"
        fi
        tail -n 20 "$work/debootstrap.log"
        echo "debootstrap failed"
        exit 1
    fi
    touch "$work/root-minbase.made"
fi
for package in libgtest-dev googletest; do
    # shellcheck disable=SC2016 # dpkg-query's own field name, not the shell's
    if chroot "$root" dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        echo "the fresh root has $package"
        exit 1
    fi
done

"$source/tests/packaging/copy_sources.sh" "$root/root/kestrel32"
# In a process namespace of its own, with its own /proc: nothing it starts or mounts outlives it.
in_root() {
    unshare --mount --pid --fork --mount-proc="$root/proc" chroot "$root" /bin/bash -c "cd /root/kestrel32 && $1"
}
status=0
if ! in_root 'cmake --preset release && cmake --build --preset selftest' >"$work/first-command.log" 2>&1; then
    tail -n 40 "$work/first-command.log"
    echo "the README's first command does not build in a fresh root"
    status=1
fi
said=$(grep -c GoogleTest "$work/first-command.log" || true)
if [ "$said" != 1 ] || ! grep -q '^-- GoogleTest not found (Debian package libgtest-dev): the tests are left out' \
    "$work/first-command.log"; then
    echo "the configure's lines on GoogleTest ($said), expected the one saying the tests are left out:"
    grep GoogleTest "$work/first-command.log" || true
    status=1
fi
if [ "$status" -eq 0 ]; then
    in_root 'tests/program/expect_output.sh tests/golden/clean_run.txt 0 build/release/bin/blowfish-selftest' ||
        status=1
fi
rm -rf "$root/root/kestrel32"
[ "$status" -ne 0 ] || echo "the README's first command works in a fresh Debian 12 root"
exit "$status"
