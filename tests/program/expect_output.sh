#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command and checks its whole standard output byte for byte, its exit status, and that
# it wrote nothing to standard error. A difference in the output is shown as a line diff, with
# every line's end and invisible bytes shown (cat -A) where the files hold any.
# Usage: expect_output.sh [--crlf] [--stderr-matches PATTERN] [--keep DIR] EXPECTED_FILE
#                         EXPECTED_STATUS COMMAND [ARGUMENT...]
# --crlf: the program writes through a text-mode runtime, so every "\n" of the expected file
# must arrive as "\r\n".
# --stderr-matches: standard error must hold a line matching the extended regular expression
# PATTERN instead of being empty.
# --keep: the expected output, the actual one and standard error stay in DIR, as expected.txt,
# actual.txt and stderr.txt, for a look after a failure.
set -u
crlf=0
stderr_pattern=
keep=
while [ $# -gt 0 ]; do
    case $1 in
    --crlf) crlf=1; shift ;;
    --stderr-matches) stderr_pattern=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) break ;;
    esac
done
expected_file=$1
expected_status=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work
if [ -n "$keep" ]; then
    mkdir -p "$keep" || exit 1
    out=$keep
    cp "$expected_file" "$out/expected.txt" || exit 1
    expected_file=$out/expected.txt
fi

if [ "$crlf" -eq 1 ]; then
    perl -pe 's/\n/\r\n/g' "$expected_file" >"$work/crlf" && mv "$work/crlf" "$out/expected.txt"
    expected_file=$out/expected.txt
fi

"$@" >"$out/actual.txt" 2>"$out/stderr.txt" </dev/null
status=$?

actual_label="standard output"
if [ -n "$keep" ]; then
    actual_label=$out/actual.txt
fi
# Line ends and bytes a terminal does not show are made visible in both, when either has any.
show_difference() {
    if LC_ALL=C grep -q '[^[:print:][:blank:]]' "$1" "$2"; then
        diff -u --label "$1" --label "$actual_label" <(cat -A "$1") <(cat -A "$2")
    else
        diff -u --label "$1" --label "$actual_label" "$1" "$2"
    fi
}

failed=0
if ! cmp -s "$expected_file" "$out/actual.txt"; then
    echo "standard output differs from the expected one (- expected, + actual):"
    show_difference "$expected_file" "$out/actual.txt" | head -60
    failed=1
fi
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
if [ -n "$stderr_pattern" ]; then
    if ! grep -Eq -- "$stderr_pattern" "$out/stderr.txt"; then
        echo "standard error does not match '$stderr_pattern':"
        head -20 "$out/stderr.txt"
        failed=1
    fi
elif [ -s "$out/stderr.txt" ]; then
    echo "unexpected standard error output:"
    head -20 "$out/stderr.txt"
    failed=1
fi
if [ "$failed" -ne 0 ] && [ -n "$keep" ]; then
    echo "kept in $keep: expected.txt, actual.txt, stderr.txt"
fi
exit "$failed"
