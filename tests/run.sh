#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test command: builds every configuration the project tests and runs all of its tests.
# Usage: tests/run.sh [PART...]
# Every part runs when none is named. The parts are the rows of the table below, the one place
# they are listed.
# Run as root, it first installs with apt-get the Debian packages of every tool the parts to
# run need or use, naming them (KESTREL_TEST_INSTALL=no leaves the machine as it is).
# A part whose tools are missing is skipped, naming them and their packages; a part that was
# named, or any part with KESTREL_TEST_EVERY_PART=yes (as .ci/run sets it), fails instead. A
# run in which no part could run fails.
# Every preset is configured afresh, so that nothing an earlier configure found, with other
# tools, is kept; every ctest runs with a TMPDIR of its own, which must be empty when it ends.
# Parts run side by side, KESTREL_TEST_PARTS_AT_ONCE at a time (default: a quarter of the
# cores, at least two), each building with as many jobs as there are cores and testing with
# four more, for the tests that mostly wait out a call bound and start first. Each writes
# build/logs/PART.log; of a failed part, the terminal gets the log's failing lines
# (compiler and analyser findings, failed tests with their output), then its end. The command
# goes on with the other parts and fails at the end if any part failed. Its last line counts
# the parts: "parts: N passed, N failed, N skipped".
set -euo pipefail
cd "$(dirname "$0")/.."

# The tools, one a row; the one place that names the Debian packages:
#   TOOL      its name in the parts' TOOLS and in what the command says
#   FOUND AS  how it is found, "a|b" for either one: a command; an absolute path, which may
#             hold wildcards; pc:MODULE, a module pkg-config knows; - for the command TOOL
#   PACKAGES  the Debian packages that bring it, comma-separated
declare -A tool_found_as=() tool_packages=()
while read -r tool found_as packages; do
    [[ -z $tool || $tool == "#"* ]] && continue
    tool_found_as[$tool]=$found_as
    tool_packages[$tool]=$packages
done <<'EOF'
# TOOL            FOUND AS                                                      PACKAGES
cmake             -                                                             cmake
c++               -                                                             g++
make              -                                                             make
readelf           -                                                             binutils
clang++           -                                                             clang
googletest        /usr/include/gtest/gtest.h                                    libgtest-dev
googletest-source /usr/src/googletest/CMakeLists.txt                            googletest
libfuzzer         /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a  libclang-rt-14-dev
perl              -                                                             perl
valgrind          -                                                             valgrind
pkg-config        pkg-config|pkgconf                                            pkgconf
groff             -                                                             groff-base
ninja             ninja|ninja-build                                             ninja-build
reuse             -                                                             reuse
git               -                                                             git
dpkg-buildflags   -                                                             dpkg-dev
debootstrap       -                                                             debootstrap
abi-dumper        -                                                             abi-dumper
abi-compliance-checker -                                                        abi-compliance-checker
clang-tidy        run-clang-tidy                                                clang-tidy
cppcheck          -                                                             cppcheck
clang-format-14   -                                                             clang-format-14
shellcheck        -                                                             shellcheck
benchmark         pc:benchmark                                                  libbenchmark-dev
nettle            pc:nettle                                                     nettle-dev
libgcrypt         pc:libgcrypt                                                  libgcrypt20-dev
mingw-w64         x86_64-w64-mingw32-g++-posix                                  g++-mingw-w64-x86-64-posix,mingw-w64
wine64            wine64|/usr/lib/wine/wine64                                   wine64
s390x-g++         s390x-linux-gnu-g++                                           g++-s390x-linux-gnu
aarch64-g++       aarch64-linux-gnu-g++                                         g++-aarch64-linux-gnu
i686-g++          i686-linux-gnu-g++                                            g++-i686-linux-gnu
qemu-s390x        -                                                             qemu-user
qemu-aarch64      -                                                             qemu-user
qemu-i386         -                                                             qemu-user
EOF

# The parts, one a row:
#   NAME      the part's name on the command line
#   WEIGHT    how long it takes beside the others, relatively: parts start heaviest first, so
#             that a long one does not end up alone at the end
#   TOOLS     the tools it needs, comma-separated, without which it is skipped; a tool followed
#             by ? is one it uses when it is there (the tests that need it are left out
#             otherwise), installed all the same
#   COMMAND   what runs it, from the top of the tree; run_preset PRESET [CMAKE_ARGUMENT...] is
#             the preset's configure, build and ctest
# A comment above a row says what the part tests. The tools most suites use when they are there:
suite="perl?,pkg-config?,groff?,reuse?,git?"
declare -A part_weight=() part_tools=() part_command=()
all_parts=()
while read -r name weight tools command; do
    [[ -z $name || $name == "#"* ]] && continue
    all_parts+=("$name")
    part_weight[$name]=$weight
    part_tools[$name]=${tools//@suite/$suite}
    part_command[$name]=$command
done <<'EOF'
# NAME     WEIGHT TOOLS                                                    COMMAND
# The whole native suite, both modes under valgrind, the installed tree.
release    130    cmake,c++,googletest,valgrind?,ninja?,abi-dumper?,abi-compliance-checker?,@suite run_preset release
# The same suite built by clang.
clang      120    cmake,clang++,googletest,valgrind?,ninja?,@suite         run_preset clang
# The whole suite, fault fixtures included, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan       190    cmake,c++,googletest,@suite                              run_preset asan
# The link table's first-call race under ThreadSanitizer.
tsan       40     cmake,c++,googletest                                     run_preset tsan
# The library's fuzz target for KESTREL_FUZZ_SECONDS (default 60).
fuzz       200    cmake,clang++,libfuzzer,googletest                       run_preset fuzz -DKESTREL_FUZZ_SECONDS="${KESTREL_FUZZ_SECONDS:-60}"
# The Windows build, its whole suite under Wine.
windows    180    cmake,mingw-w64,wine64,perl,ninja?,@suite                run_preset windows
# Big-endian 64-bit, 64-bit ARM and 32-bit x86 Linux, whole suites under qemu-user.
s390x      170    cmake,s390x-g++,qemu-s390x,googletest-source,@suite      run_preset s390x
aarch64    160    cmake,aarch64-g++,qemu-aarch64,googletest-source,@suite  run_preset aarch64
i686       150    cmake,i686-g++,qemu-i386,googletest-source,@suite        run_preset i686
# clang-tidy and cppcheck over every file the analysis preset compiles, and the Windows build's
# own files when its cross compiler is here.
analysis   100    cmake,clang++,googletest,clang-tidy,cppcheck,clang-format-14,pkg-config,benchmark,nettle,libgcrypt,mingw-w64? run_analysis
# The benchmarks, built so that they keep compiling but not run: timings are no test.
bench      30     cmake,c++,pkg-config,benchmark,nettle,libgcrypt          cmake --preset bench --fresh && cmake --build --preset bench -j "$cores"
# Every shell script.
shellcheck 5      shellcheck                                               bash tests/tooling/shellcheck.sh
# Debian's and Fedora's package builds as their CMake helpers make them, Fedora's with spaces in
# the paths of its sources, build, TMPDIR and DESTDIR; and the README's first command in a fresh
# Debian 12 root when debootstrap can make one.
distro     210    cmake,c++,make,readelf,pkg-config,googletest,valgrind?,ninja?,dpkg-buildflags?,debootstrap?,@suite bash tests/packaging/distribution_builds.sh build/distro && bash tests/packaging/fresh_root_test.sh build/distro/fresh-root
EOF
# Started heaviest first; rows of the same weight in the table's order.
mapfile -t start_order < <(for part in "${all_parts[@]}"; do
    echo "${part_weight[$part]} $part"
done | sort -s -k1,1nr | cut -d' ' -f2)

cores=$(nproc 2>/dev/null || echo 2)
at_once=${KESTREL_TEST_PARTS_AT_ONCE:-$((cores / 4 > 2 ? cores / 4 : 2))}
logs=build/logs

# Each part's steps are chained with &&: a part stops at its first failing step whatever the
# shell's errexit does in the background job that runs it. The tests are asked for: a part
# that configured none would pass without testing anything.
run_preset() {
    cmake --preset "$1" --fresh -DKESTREL_BUILD_TESTING=ON "${@:2}" &&
        cmake --build --preset "$1" -j "$cores" &&
        ctest_leaving_tmpdir_empty "$1" ctest --preset "$1" -j "$((cores + 4))"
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

# Whether a tool is here.
tool_found() {
    local found_as alternative
    local -a alternatives
    found_as=${tool_found_as[$1]}
    [ "$found_as" != - ] || found_as=$1
    IFS='|' read -ra alternatives <<<"$found_as"
    for alternative in "${alternatives[@]}"; do
        case $alternative in
            pc:*) command -v pkg-config >/dev/null && pkg-config --exists "${alternative#pc:}" && return ;;
            /*) compgen -G "$alternative" >/dev/null && return ;;
            *) command -v "$alternative" >/dev/null && return ;;
        esac
    done
    return 1
}

# The tools of a part, each once: all of them, or only those it needs (without a ?).
part_tool_list() {
    local tool
    local -a tools
    IFS=, read -ra tools <<<"${part_tools[$1]}"
    for tool in "${tools[@]}"; do
        if [ "${2:-}" != needed ] || [[ $tool != *"?" ]]; then
            echo "${tool%"?"}"
        fi
    done | sort -u
}

# Why a part cannot run here, if it cannot; nothing if it can.
missing_tools() {
    local tool
    local -a missing=() packages
    while read -r tool; do
        tool_found "$tool" || missing+=("$tool")
    done < <(part_tool_list "$1" needed)
    [ ${#missing[@]} -gt 0 ] || return 0
    mapfile -t packages < <(for tool in "${missing[@]}"; do
        tr ',' '\n' <<<"${tool_packages[$tool]}"
    done | sort -u)
    echo "needs ${missing[*]} (Debian packages: ${packages[*]})"
}

# The Debian packages of every tool the given parts need or use that dpkg has not installed.
packages_to_install() {
    local part tool package
    for part in "$@"; do
        while read -r tool; do
            tr ',' '\n' <<<"${tool_packages[$tool]}"
        done < <(part_tool_list "$part")
    done | sort -u | while read -r package; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || echo "$package"
    done
}

# Installs what the parts to run need, as root on a machine with apt-get. A package that does
# not install (none of that name in the archive) leaves its parts to be skipped: the others are
# installed one by one.
install_packages() {
    local package
    local -a missing
    [ "${KESTREL_TEST_INSTALL:-yes}" != no ] || return 0
    [ "$(id -u)" = 0 ] || return 0
    command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || return 0
    mapfile -t missing < <(packages_to_install "$@")
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "== installing the Debian packages the parts need: ${missing[*]} (log in $logs/install.log)"
    export DEBIAN_FRONTEND=noninteractive
    {
        apt-get update -qq || echo "apt-get update failed"
        if ! apt-get install -y -qq "${missing[@]}"; then
            for package in "${missing[@]}"; do
                apt-get install -y -qq "$package" || echo "could not install $package"
            done
        fi
    } </dev/null >"$logs/install.log" 2>&1
    mapfile -t missing < <(packages_to_install "$@")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== not installed: ${missing[*]}; the end of $logs/install.log:"
        tail -n 10 "$logs/install.log"
    fi
}

# The files only the Windows build compiles are checked from a configured copy of it of its own.
run_analysis() {
    local configure=(--fresh -DKESTREL_BUILD_TESTING=ON)
    if tool_found mingw-w64; then
        cmake --preset analysis "${configure[@]}" &&
            cmake --preset windows -B build/analysis-windows "${configure[@]}" &&
            bash tests/tooling/static_analysis.sh build/analysis build/analysis-windows
    else
        echo "analysis: the Windows-only files are left out: needs mingw-w64" \
            "(Debian packages: ${tool_packages[mingw-w64]})"
        cmake --preset analysis "${configure[@]}" && bash tests/tooling/static_analysis.sh build/analysis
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

passed=()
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
        passed+=("$part")
    else
        echo "== $part: FAILED in $took s (status $status)"
        show_failure "$logs/$part.log"
        summary+=("$(printf '%-11s %4d s  FAILED' "$part" "$took")")
        failed+=("$part")
    fi
}

# A part that must run and cannot fails; in a run of every part, it is skipped.
must_run=$named
[ "${KESTREL_TEST_EVERY_PART:-no}" != yes ] || must_run=1
install_packages "${queue[@]}"
for part in "${queue[@]}"; do
    reason=$(missing_tools "$part")
    if [ -n "$reason" ]; then
        if [ "$must_run" -eq 1 ]; then
            echo "== $part: FAILED, cannot run here: $reason"
            summary+=("$(printf '%-11s         FAILED, %s' "$part" "$reason")")
            failed+=("$part")
        else
            echo "== $part: SKIPPED, $reason"
            summary+=("$(printf '%-11s         skipped, %s' "$part" "$reason")")
            skipped+=("$part")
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
status=0
if [ ${#failed[@]} -gt 0 ]; then
    echo "== FAILED: ${failed[*]}"
    status=1
elif [ ${#passed[@]} -eq 0 ]; then
    echo "== FAILED: no part could run here"
    status=1
fi
echo "parts: ${#passed[@]} passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
if [ "$status" -ne 0 ]; then
    exit 1
fi
