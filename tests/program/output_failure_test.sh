#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the self-test, in both modes, with a standard output that takes no writes, and checks
# that each run fails: exit status 1, nothing but the one line on standard error.
# Usage: output_failure_test.sh [--crlf] COMMAND [ARGUMENT...]
# --crlf: standard error is in text mode too, so the line ends in "\r\n".
set -u
line_end='\n'
if [ "$1" = "--crlf" ]; then
    line_end='\r\n'
    shift
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The pipe's reader is gone before the program starts. exec's block form runs the program
# itself even when it has no arguments: a lone word would be split at its spaces.
closed_pipe() {
    perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die;
             close $w; exec { $ARGV[0] } @ARGV or die' -- "$@"
}

failed=0
# What the output is, what the platform calls the failure, how the program is started.
while IFS='|' read -r output reason redirect; do
    # Windows has no file size limit; under Wine the limit kills the emulator itself.
    if [ "$redirect" = file-size-limit ] && [ "$line_end" != '\n' ]; then
        continue
    fi
    for mode in checks listing; do
        arguments=()
        if [ "$mode" = listing ]; then
            arguments=(list)
        fi
        case $redirect in
        full) "$@" "${arguments[@]}" >/dev/full 2>"$work/stderr" </dev/null ;;
        closed) "$@" "${arguments[@]}" >&- 2>"$work/stderr" </dev/null ;;
        read-only) "$@" "${arguments[@]}" 1</dev/null 2>"$work/stderr" </dev/null ;;
        closed-pipe) closed_pipe "$@" "${arguments[@]}" 2>"$work/stderr" </dev/null ;;
        # The limit holds for every file the program writes, so its standard error is a pipe.
        file-size-limit)
            (ulimit -f 0 && exec "$@" "${arguments[@]}" >"$work/output" </dev/null) 2>&1 |
                cat >"$work/stderr"
            (exit "${PIPESTATUS[0]}") ;;
        esac
        status=$?
        printf "blowfish-selftest: cannot write the output: %s$line_end" "$reason" >"$work/expected"
        if [ "$status" -ne 1 ]; then
            echo "$output, $mode: exit status $status, expected 1"
            failed=1
        fi
        if ! cmp -s "$work/expected" "$work/stderr"; then
            echo "$output, $mode: standard error differs:"
            diff <(od -An -c "$work/expected") <(od -An -c "$work/stderr") | head -20
            failed=1
        fi
    done
done <<'CASES'
a full disk|No space left on device|full
standard output closed|Bad file descriptor|closed
standard output open for reading only|Bad file descriptor|read-only
a pipe without a reader|Broken pipe|closed-pipe
a file size limit of 0|File too large|file-size-limit
CASES
exit "$failed"
