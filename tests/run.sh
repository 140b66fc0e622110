#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test command: builds every configuration the project tests and runs all of its tests.
# Usage: tests/run.sh [PART...]
# Every part runs when none is named. The parts, each a preset of CMakePresets.json but the last
# three:
#   - release     the whole native suite, both modes under valgrind, the installed tree
#   - clang       the same suite built by clang
#   - asan        the whole suite, fault fixtures included, under AddressSanitizer and
#                 UndefinedBehaviorSanitizer
#   - tsan        the link table's first-call race under ThreadSanitizer
#   - fuzz        the library's fuzz target for KESTREL_FUZZ_SECONDS (default 60)
#   - windows     the Windows build, its whole suite under Wine
#   - s390x, aarch64, i686
#                 big-endian 64-bit, 64-bit ARM and 32-bit x86 Linux, whole suites under qemu-user
#   - analysis    clang-tidy and cppcheck over every file the analysis preset compiles, and
#                 the Windows build's own files when its cross compiler is here
#   - bench       the benchmarks, built so that they keep compiling but not run: timings are no
#                 test
#   - shellcheck  every shell script, through tests/shellcheck.sh
#   - distro      Debian's and Fedora's package builds as their CMake helpers make them, through
#                 tests/distribution_builds.sh
# Every ctest runs with a TMPDIR of its own, which must be empty when it ends.
# A cross part, or shellcheck, is skipped with the packages it needs when its tools are missing;
# a part that was named and cannot run fails.
# Parts run side by side, KESTREL_TEST_PARTS_AT_ONCE at a time (default: a quarter of the
# cores, at least two), each building and testing with as many jobs as there are cores. Each
# writes build/logs/PART.log; a failed part's log ends up on the terminal. The command goes on
# with the other parts and fails at the end if any part failed.
set -euo pipefail
cd "$(dirname "$0")/.."

all_parts=(release clang asan tsan fuzz windows s390x aarch64 i686 analysis bench shellcheck distro)
# Started longest first, so that the longest ones do not end up alone at the end.
start_order=(fuzz asan windows s390x aarch64 i686 distro release clang analysis tsan bench shellcheck)

cores=$(nproc 2>/dev/null || echo 2)
at_once=${KESTREL_TEST_PARTS_AT_ONCE:-$((cores / 4 > 2 ? cores / 4 : 2))}
logs=build/logs

# Each part's steps are chained with &&: a part stops at its first failing step whatever the
# shell's errexit does in the background job that runs it.
run_preset() {
    cmake --preset "$1" "${@:2}" &&
        cmake --build --preset "$1" -j "$cores" &&
        ctest_leaving_tmpdir_empty "$1" ctest --preset "$1" -j "$cores"
}

# Runs a test command with TMPDIR a fresh folder of its own, outside the source tree (a test
# may install there), which must be empty when it ends: a test leaves the machine as it found
# it.
ctest_leaving_tmpdir_empty() {
    local dir left
    dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrel32-$1.XXXXXX") || return
    shift
    TMPDIR=$dir "$@" || { rm -rf "$dir"; return 1; }
    left=$(ls -A "$dir")
    rm -rf "$dir"
    if [ -n "$left" ]; then
        echo "the tests left in TMPDIR: $left"
        return 1
    fi
}

# Why a part cannot run here, if it cannot; nothing if it can.
missing_tools() {
    local triple qemu
    case $1 in
    windows)
        if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
            ! { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; }; then
            echo "needs x86_64-w64-mingw32-g++-posix and wine64" \
                "(Debian packages mingw-w64, g++-mingw-w64-x86-64-posix, wine64)"
        fi
        ;;
    shellcheck)
        if ! command -v shellcheck >/dev/null; then
            echo "needs shellcheck (Debian package shellcheck)"
        fi
        ;;
    s390x | aarch64 | i686)
        triple=$1-linux-gnu
        qemu=qemu-$1
        [ "$1" = i686 ] && qemu="qemu-i386"
        if ! command -v "$triple-g++" >/dev/null || ! command -v "$qemu" >/dev/null; then
            echo "needs $triple-g++ and $qemu (Debian packages g++-$triple, qemu-user)"
        fi
        ;;
    esac
}

run_part() {
    case $1 in
    fuzz) run_preset fuzz -DKESTREL_FUZZ_SECONDS="${KESTREL_FUZZ_SECONDS:-60}" ;;
    analysis)
        # The files only the Windows build compiles, from a configured copy of it of its own.
        if [ -z "$(missing_tools windows)" ]; then
            cmake --preset analysis && cmake --preset windows -B build/analysis-windows &&
                bash tests/static_analysis.sh build/analysis build/analysis-windows
        else
            echo "analysis: the Windows-only files are left out: $(missing_tools windows)"
            cmake --preset analysis && bash tests/static_analysis.sh build/analysis
        fi
        ;;
    bench) cmake --preset bench && cmake --build --preset bench -j "$cores" ;;
    shellcheck) bash tests/shellcheck.sh ;;
    distro) bash tests/distribution_builds.sh build/distro ;;
    *) run_preset "$1" ;;
    esac
}

parts=("$@")
named=1
if [ ${#parts[@]} -eq 0 ]; then
    parts=("${all_parts[@]}")
    named=0
fi
for part in "${parts[@]}"; do
    if [[ " ${all_parts[*]} " != *" $part "* ]]; then
        echo "unknown part '$part'; the parts are: ${all_parts[*]}" >&2
        exit 2
    fi
done

queue=()
for part in "${start_order[@]}"; do
    [[ " ${parts[*]} " == *" $part "* ]] && queue+=("$part")
done

mkdir -p "$logs"
# Each part, when it ends, writes its name and status to this pipe; reading it waits for the
# next one to end.
rm -f "$logs/.ended"
mkfifo "$logs/.ended"
exec 3<>"$logs/.ended"
rm "$logs/.ended"

failed=()
skipped=()
summary=()
declare -A part_start=()
running=0
begin=$SECONDS

wait_for_one() {
    local part status took
    read -r part status <&3
    running=$((running - 1))
    took=$((SECONDS - ${part_start[$part]}))
    if [ "$status" -eq 0 ]; then
        echo "== $part: passed in $took s"
        summary+=("$(printf '%-11s %4d s  passed' "$part" "$took")")
    else
        echo "== $part: FAILED in $took s (status $status); the end of $logs/$part.log:"
        tail -n 80 "$logs/$part.log"
        summary+=("$(printf '%-11s %4d s  FAILED' "$part" "$took")")
        failed+=("$part")
    fi
}

for part in "${queue[@]}"; do
    reason=$(missing_tools "$part")
    if [ -n "$reason" ]; then
        echo "== $part: SKIPPED, $reason"
        skipped+=("$part")
        if [ "$named" -eq 1 ]; then
            failed+=("$part")
        fi
        continue
    fi
    while [ "$running" -ge "$at_once" ]; do
        wait_for_one
    done
    echo "== $part: started, log in $logs/$part.log"
    part_start[$part]=$SECONDS
    {
        status=0
        run_part "$part" >"$logs/$part.log" 2>&1 </dev/null 3>&- || status=$?
        echo "$part $status" >&3
    } &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait_for_one
done
wait

echo "== $((SECONDS - begin)) s in all, $at_once parts at a time on $cores cores:"
printf '   %s\n' "${summary[@]}"
if [ ${#skipped[@]} -gt 0 ]; then
    echo "   skipped: ${skipped[*]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "== FAILED: ${failed[*]}"
    exit 1
fi
echo "== all passed"
