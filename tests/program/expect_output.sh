#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command and checks its whole standard output byte for byte, its exit status, and that
# it wrote nothing to standard error.
# Usage: expect_output.sh [--crlf] [--stderr-matches PATTERN] EXPECTED_FILE EXPECTED_STATUS
#                         COMMAND [ARGUMENT...]
# --crlf: the program writes through a text-mode runtime, so every "\n" of the expected file
# must arrive as "\r\n".
# --stderr-matches: standard error must hold a line matching the extended regular expression
# PATTERN instead of being empty.
set -u
crlf=0
if [ "$1" = "--crlf" ]; then
    crlf=1
    shift
fi
stderr_pattern=
if [ "$1" = "--stderr-matches" ]; then
    stderr_pattern=$2
    shift 2
fi
expected_file=$1
expected_status=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$crlf" -eq 1 ]; then
    perl -pe 's/\n/\r\n/g' "$expected_file" >"$work/expected"
    expected_file=$work/expected
fi

"$@" >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?

failed=0
if ! cmp -s "$expected_file" "$work/stdout"; then
    echo "standard output differs from $expected_file:"
    diff <(od -An -c "$expected_file") <(od -An -c "$work/stdout") | head -40
    failed=1
fi
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
if [ -n "$stderr_pattern" ]; then
    if ! grep -Eq -- "$stderr_pattern" "$work/stderr"; then
        echo "standard error does not match '$stderr_pattern':"
        head -20 "$work/stderr"
        failed=1
    fi
elif [ -s "$work/stderr" ]; then
    echo "unexpected standard error output:"
    head -20 "$work/stderr"
    failed=1
fi
exit "$failed"
