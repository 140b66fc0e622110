#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test command's choice of parts on a machine that lacks tools: a copy of it whose parts'
# work is done by stand-ins that pass, with a PATH holding a stand-in for every command its
# table of tools names but those a case hides. In a run of every part, a part whose tools are
# hidden is skipped, naming them and their packages, and the last line counts it; named, or
# with every part required, it fails saying why; a run in which no part can run fails. As root,
# the command first installs the missing tools' packages, naming them, through apt-get (a
# stand-in here too) and then runs the part; a package that does not install leaves it out.
# Paths and pkg-config modules are looked for as they are on this machine.
# Usage: test_command_test.sh RUN_SH
set -euo pipefail
run_sh=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/tests/tooling" "$tree/tests/packaging"
cp "$run_sh" "$tree/tests/run.sh"
stand_in() {
    printf '#!/bin/sh\n%s\n' "${2:-exit 0}" >"$1"
    chmod +x "$1"
}
for script in tooling/shellcheck.sh tooling/static_analysis.sh packaging/distribution_builds.sh \
    packaging/fresh_root_test.sh; do
    stand_in "$tree/tests/$script"
done
# shellcheck disable=SC2016 # the stand-in's own argument
stand_in "$tree/tests/packaging/copy_sources.sh" 'mkdir -p "$1"'

# The commands of the table of tools: a tool found as "-" is the command of its name; of
# several ways to find one, the first command is stood in for.
mapfile -t commands < <(awk '
    /^declare -A tool_found_as/ { table = 1 }
    table && /^EOF$/ { exit }
    table && /^[a-z]/ && !/^declare|^while|^done/ {
        if ($2 == "-") { print $1; next }
        count = split($2, ways, "|")
        for (i = 1; i <= count; i++)
            if (ways[i] !~ /^(\/|pc:)/) { print ways[i]; break }
    }' "$run_sh")
[ "${#commands[@]}" -gt 20 ] || { echo "read ${#commands[@]} commands from the table of tools"; exit 1; }
system=(bash sh mkdir rm mkfifo sort cut nproc mktemp ls sed awk tail head wc tr grep dirname cat touch chmod)

# Lays out the PATH of a case, every command but the HIDDEN ones; id says the user is USER_ID.
# apt-get installs a package by marking it, and the package clang brings clang++; APT_FAILS
# names the one package it cannot install.
machine() {
    local user_id=$1 command
    shift
    rm -rf "${work:?}/bin" "$work/installed" "$work/tmp" "$tree/build"
    mkdir -p "$work/bin" "$work/installed" "$work/tmp"
    for command in "${system[@]}"; do
        ln -s "$(command -v "$command")" "$work/bin/$command"
    done
    for command in "${commands[@]}" ctest; do
        [[ " $* " == *" $command "* ]] || stand_in "$work/bin/$command"
    done
    stand_in "$work/bin/id" "echo $user_id"
    stand_in "$work/bin/dpkg-query" "[ -e \"$work/installed/\$3\" ] && echo 'install ok installed'"
    stand_in "$work/bin/apt-get" "echo \"\$*\" >>'$work/apt.log'
for package; do
    case \$package in
        -*|update|install) ;;
        \${APT_FAILS:-none}) exit 100 ;;
        *) touch \"$work/installed/\$package\" ;;
    esac
done
for package; do
    case \$package in
        clang) printf '#!/bin/sh\n' >'$work/bin/clang++'; chmod +x '$work/bin/clang++' ;;
    esac
done"
    rm -f "$work/apt.log"
}

failed=0
# Runs the command with ARGUMENTs and checks its exit status and that each of the LINES is in its
# output, whole. CASE names it.
expect() {
    local case=$1 status=$2 lines=$3 got line wrong=0
    shift 3
    got=0
    (cd / && env -i PATH="$work/bin" TMPDIR="$work/tmp" KESTREL_TEST_PARTS_AT_ONCE=2 "${environment[@]}" \
        "$(command -v bash)" "$tree/tests/run.sh" "$@") >"$work/output" 2>&1 || got=$?
    if [ "$got" != "$status" ]; then
        echo "$case: exit status $got, expected $status"
        wrong=1
    fi
    while IFS= read -r line; do
        if ! grep -qxF -e "$line" "$work/output"; then
            echo "$case: no line '$line'"
            wrong=1
        fi
    done <<<"$lines"
    if [ "$wrong" -ne 0 ]; then
        sed 's/^/    /' "$work/output"
        failed=1
    fi
}

parts=$(awk '/^declare -A part_weight/ { table = 1 } table && /^EOF$/ { exit }
    table && /^[a-z0-9]+ +[0-9]+ / { count++ } END { print count }' "$run_sh")
environment=()
machine 1000 clang++ pkg-config
expect "every part, clang and pkg-config hidden" 0 "== clang: SKIPPED, needs clang++ (Debian packages: clang)
== analysis: SKIPPED, needs benchmark clang++ libgcrypt nettle pkg-config (Debian packages: clang libbenchmark-dev libgcrypt20-dev nettle-dev pkgconf)
== bench: SKIPPED, needs benchmark libgcrypt nettle pkg-config (Debian packages: libbenchmark-dev libgcrypt20-dev nettle-dev pkgconf)
== distro: SKIPPED, needs pkg-config (Debian packages: pkgconf)
== release: started, log in build/logs/release.log"
# Of the other parts, one whose tools this machine lacks is skipped as well (fuzz without
# libFuzzer, the cross builds without GoogleTest's source); none fails.
passed=
skipped=0
read -r passed skipped < <(sed -n -E 's/^parts: ([0-9]+) passed, 0 failed, ([0-9]+) skipped$/\1 \2/p' "$work/output") ||
    true
if [ -z "$passed" ] || [ $((passed + skipped)) -ne "$parts" ] || [ "$skipped" -lt 5 ]; then
    echo "every part, clang and pkg-config hidden: $parts parts, counted as:"
    tail -n 1 "$work/output"
    failed=1
fi
expect "clang named, clang hidden" 1 "== clang: FAILED, cannot run here: needs clang++ (Debian packages: clang)
parts: 1 passed, 1 failed, 0 skipped" release clang
environment=(KESTREL_TEST_EVERY_PART=yes)
expect "every part required, clang hidden" 1 "== clang: FAILED, cannot run here: needs clang++ (Debian packages: clang)"
environment=()
machine 1000 cmake shellcheck
expect "no part can run" 1 "== FAILED: no part could run here
parts: 0 passed, 0 failed, $parts skipped"

machine 0 clang++
expect "as root, clang hidden" 0 "== installing the Debian packages the parts need: clang cmake git groff-base libgtest-dev ninja-build perl pkgconf reuse valgrind (log in build/logs/install.log)
== clang: started, log in build/logs/clang.log
parts: 1 passed, 0 failed, 0 skipped" clang
grep -qx "install -y -qq clang cmake git groff-base libgtest-dev ninja-build perl pkgconf reuse valgrind" "$work/apt.log" ||
    { echo "as root: apt-get was not asked for the packages"; cat "$work/apt.log"; failed=1; }
machine 0 clang++
environment=(APT_FAILS=clang)
expect "as root, clang hidden and not installable" 1 "== not installed: clang; the end of build/logs/install.log:
== clang: FAILED, cannot run here: needs clang++ (Debian packages: clang)" clang
environment=(APT_FAILS=none KESTREL_TEST_INSTALL=no)
machine 0 clang++
expect "as root, installing switched off" 1 "== clang: FAILED, cannot run here: needs clang++ (Debian packages: clang)
parts: 2 passed, 1 failed, 0 skipped" release clang tsan
[ ! -e "$work/apt.log" ] || { echo "installing switched off: apt-get ran"; failed=1; }

[ "$failed" -ne 0 ] || echo "the test command skips, fails and installs as it should"
exit "$failed"
