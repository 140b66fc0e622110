#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The verdict of the process that starts the checks, for every way the checks' process can end,
# with stand-in checks (checks_end_stand_in.cpp): whole standard output and exit status.
# Usage: checks_end_test.sh [--emulated] COMMAND [ARGUMENT...]   (the stand-in, and what runs it)
# --emulated: qemu-user runs it, and says on standard error when its program dies of a fault.
set -u
emulated=0
if [ "$1" = "--emulated" ]; then
    emulated=1
    shift
fi
expect=$(dirname "$0")/expect_output.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# The case, the status expected, the output expected (printf's escapes).
while IFS='|' read -r case status output; do
    printf '%b' "$output" >"$work/expected"
    # qemu-user takes a SIGSEGV that arrives while it runs its program's code for a fault of
    # that code, whoever sent it.
    if [ "$emulated" -eq 1 ] && [ "$case" = fault-sent-by-another-process ]; then
        continue
    fi
    options=()
    if [ "$emulated" -eq 1 ] && [[ $case == fault-*-unreported || $case == fault-before-* ]]; then
        options=(--stderr-matches "uncaught target signal 11")
    fi
    if ! "$expect" "${options[@]}" "$work/expected" "$status" "$@" "$case" >"$work/report" 2>&1; then
        echo "$case:"
        cat "$work/report"
        failed=1
    fi
done <<'CASES'
finish-0|0|stand-in checks\n
finish-1|1|stand-in checks\n
exit-after-record|1|stand-in checks\nthe library ended the program outside its calls\n
record-from-a-forked-copy|1|stand-in checks\nthe library ended the program outside its calls\n
exit-before-any-call|1|the library ended the program outside its calls\n
exit-between-calls|1|the library ended the program outside its calls\n
exit-in-call-under-heading|1|testing blowfish beyond the vectors\nBF_cbc_encrypt ended the program\n
exit-in-call-of-a-case|1|testing blowfish beyond the vectors\nBF_cbc_encrypt ended the program encrypting 69 bytes in place at offset 2\n
fault-in-call-of-a-case|1|BF_ofb64_encrypt crashed (signal 11) decrypting 37 bytes in calls of 5 and 32 bytes (walk case 12, a key of 9 bytes)\n
no-return-in-call-of-a-case|1|testing blowfish beyond the vectors\nBF_cbc_encrypt did not return within 30 s encrypting 8 bytes (walk case 3)\n
no-return-after-a-case|1|BF_set_key did not return within 30 s\n
killed|1|the checks were stopped by signal 9\n
terminated|1|the checks were stopped by signal 15\n
fault-after-return-unreported|1|crashed after BF_ofb64_encrypt returned (signal 11)\n
fault-before-any-call|139|
fault-sent-by-another-process|1|the checks were stopped by signal 11\n
CASES
exit "$failed"
