#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test command: builds every configuration the project tests and runs all of its tests.
# Usage: tests/run.sh [PART...]
# Every part runs when none is named. The parts are the rows of the table below, the one place
# they are listed.
# Every ctest runs with a TMPDIR of its own, which must be empty when it ends.
# A part whose tools are missing is skipped with the Debian packages it needs; a part that was
# named and cannot run fails.
# Parts run side by side, KESTREL_TEST_PARTS_AT_ONCE at a time (default: a quarter of the
# cores, at least two), each building and testing with as many jobs as there are cores. Each
# writes build/logs/PART.log; of a failed part, the terminal gets the log's failing lines
# (compiler and analyser findings, failed tests with their output), then its end. The command
# goes on with the other parts and fails at the end if any part failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# The parts, one a row:
#   NAME      the part's name on the command line
#   WEIGHT    how long it takes beside the others, relatively: parts start heaviest first, so
#             that a long one does not end up alone at the end
#   NEEDS     the commands without which it is skipped, comma-separated, "a|b" for either one
#             (a command or an executable's path); - for none
#   PACKAGES  the Debian packages that bring them (.ci/run installs them)
#   COMMAND   what runs it, from the top of the tree; run_preset PRESET [CMAKE_ARGUMENT...] is
#             the preset's configure, build and ctest
# A comment above a row says what the part tests.
declare -A part_weight=() part_needs=() part_packages=() part_command=()
all_parts=()
while read -r name weight needs packages command; do
    [[ -z $name || $name == "#"* ]] && continue
    all_parts+=("$name")
    part_weight[$name]=$weight
    part_needs[$name]=$needs
    part_packages[$name]=$packages
    part_command[$name]=$command
done <<'EOF'
# NAME     WEIGHT NEEDS                                                    PACKAGES                                    COMMAND
# The whole native suite, both modes under valgrind, the installed tree.
release    130    -                                                        -                                           run_preset release
# The same suite built by clang.
clang      120    -                                                        -                                           run_preset clang
# The whole suite, fault fixtures included, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan       190    -                                                        -                                           run_preset asan
# The link table's first-call race under ThreadSanitizer.
tsan       40     -                                                        -                                           run_preset tsan
# The library's fuzz target for KESTREL_FUZZ_SECONDS (default 60).
fuzz       200    -                                                        -                                           run_preset fuzz -DKESTREL_FUZZ_SECONDS="${KESTREL_FUZZ_SECONDS:-60}"
# The Windows build, its whole suite under Wine.
windows    180    x86_64-w64-mingw32-g++-posix,wine64|/usr/lib/wine/wine64 mingw-w64,g++-mingw-w64-x86-64-posix,wine64 run_preset windows
# Big-endian 64-bit, 64-bit ARM and 32-bit x86 Linux, whole suites under qemu-user.
s390x      170    s390x-linux-gnu-g++,qemu-s390x                           g++-s390x-linux-gnu,qemu-user               run_preset s390x
aarch64    160    aarch64-linux-gnu-g++,qemu-aarch64                       g++-aarch64-linux-gnu,qemu-user             run_preset aarch64
i686       150    i686-linux-gnu-g++,qemu-i386                             g++-i686-linux-gnu,qemu-user                run_preset i686
# clang-tidy and cppcheck over every file the analysis preset compiles, and the Windows build's
# own files when its cross compiler is here.
analysis   100    -                                                        -                                           run_analysis
# The benchmarks, built so that they keep compiling but not run: timings are no test.
bench      30     -                                                        -                                           cmake --preset bench && cmake --build --preset bench -j "$cores"
# Every shell script.
shellcheck 5      shellcheck                                               shellcheck                                  bash tests/tooling/shellcheck.sh
# Debian's and Fedora's package builds as their CMake helpers make them.
distro     140    -                                                        -                                           bash tests/packaging/distribution_builds.sh build/distro
EOF
# Started heaviest first; rows of the same weight in the table's order.
mapfile -t start_order < <(for part in "${all_parts[@]}"; do
    echo "${part_weight[$part]} $part"
done | sort -s -k1,1nr | cut -d' ' -f2)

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
    local need item alternative found list
    local -a needs alternatives
    [ "${part_needs[$1]}" = - ] && return
    IFS=, read -ra needs <<<"${part_needs[$1]}"
    for need in "${needs[@]}"; do
        IFS='|' read -ra alternatives <<<"$need"
        found=0
        for alternative in "${alternatives[@]}"; do
            command -v "$alternative" >/dev/null && found=1 && break
        done
        if [ "$found" -eq 0 ]; then
            list=${needs[0]%%|*}
            for item in "${needs[@]:1}"; do
                list+=" and ${item%%|*}"
            done
            echo "needs $list (Debian packages ${part_packages[$1]//,/, })"
            return
        fi
    done
}

# The files only the Windows build compiles are checked from a configured copy of it of its own.
run_analysis() {
    if [ -z "$(missing_tools windows)" ]; then
        cmake --preset analysis && cmake --preset windows -B build/analysis-windows &&
            bash tests/tooling/static_analysis.sh build/analysis build/analysis-windows
    else
        echo "analysis: the Windows-only files are left out: $(missing_tools windows)"
        cmake --preset analysis && bash tests/tooling/static_analysis.sh build/analysis
    fi
}

run_part() {
    eval "${part_command[$1]}"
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

# The lines of a part's log that say why it failed, in the log's order: compiler, linker and
# analyser findings with their file and line (clang-tidy's with their check's name, cppcheck's
# and shellcheck's), CMake's errors, each failed test with the output ctest gives of it, and the
# list of failed tests. A finding the log repeats (a header's, from each file including it)
# shows once. Colours are taken out first: run-clang-tidy always asks for them.
failing_lines() {
    sed 's/\x1b\[[0-9;]*[mK]//g' "$1" | awk '
    function result(line) { return line ~ /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / }
    function start(line) { return line ~ /^ *Start +[0-9]+: / }
    test_output && (result($0) || start($0) || /^[0-9]+% tests passed/ ||
        /^The following tests/) { test_output = 0 }
    test_output { print; next }
    result($0) && /\*\*\*/ && !/\*\*\*Skipped/ { print; test_output = 1; next }
    failed_list && /^[ \t]/ { print; next }
    { failed_list = 0 }
    /^The following tests FAILED/ { print; failed_list = 1; next }
    # A finding, then the source lines and markers under it; a shellcheck or CMake block runs
    # to a blank line.
    /:[0-9]+(:[0-9]+)?: (fatal error|error|warning|style|performance|portability|information): / ||
    /^In .* line [0-9]+:$/ || /^CMake (Error|Warning)/ {
        repeated = seen[$0]++
        if (!repeated) print
        block = /^(In |CMake )/
        context = block ? 12 : 4
        next
    }
    context > 0 && (block ? /./ : /^[ \t]|\^/) {
        context--
        if (!repeated) print
        next
    }
    { context = 0 }
    /(^|[^[:alnum:]])(fatal )?error: / || /undefined reference to|multiple definition of/ ||
    /^(g?make|ninja)(\[[0-9]+\])?: \*\*\*/ || /^FAILED: / || /left in TMPDIR/ {
        if (!seen[$0]++) print
    }
    '
}

# The failing lines of a part, then the end of its log.
show_failure() {
    local lines shown=150 count
    lines=$(failing_lines "$1")
    if [ -n "$lines" ]; then
        count=$(wc -l <<<"$lines")
        echo "-- its failing lines:"
        head -n "$shown" <<<"$lines"
        if [ "$count" -gt "$shown" ]; then
            echo "-- ($((count - shown)) more failing lines in $1)"
        fi
    fi
    echo "-- the end of $1:"
    tail -n 40 "$1"
}

wait_for_one() {
    local part status took
    read -r part status <&3
    running=$((running - 1))
    took=$((SECONDS - ${part_start[$part]}))
    if [ "$status" -eq 0 ]; then
        echo "== $part: passed in $took s"
        summary+=("$(printf '%-11s %4d s  passed' "$part" "$took")")
    else
        echo "== $part: FAILED in $took s (status $status)"
        show_failure "$logs/$part.log"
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
