#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the self-test against a library that stops its own process inside a call, continues
# that process SECONDS after it stopped, and checks the whole output and the exit status: a
# stop longer than the call bound must not end the run. Linux only: it finds the stopped
# process through ps.
# Usage: stopped_checks_test.sh SECONDS EXPECTED_FILE EXPECTED_STATUS COMMAND [ARGUMENT...]
set -u
seconds=$1
expected=$2
status_expected=$3
shift 3
work=$(mktemp -d)
started=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    if [ -n "$started" ]; then
        kill -KILL "$started" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$@" >"$work/actual" 2>"$work/stderr" </dev/null &
started=$!
# The checks' process is the started one's child; it stops once, in its call.
stopped=
while [ -z "$stopped" ]; do
    if ! kill -0 "$started" 2>/dev/null; then
        break
    fi
    stopped=$(ps -o pid=,stat= --ppid "$started" | awk '$2 ~ /^T/ { print $1; exit }')
    [ -n "$stopped" ] || sleep 0.2
done
if [ -z "$stopped" ]; then
    echo "the checks' process never stopped"
    exit 1
fi
sleep "$seconds"
kill -CONT "$stopped"
wait "$started"
status=$?
started=
failed=0
if ! cmp -s "$expected" "$work/actual"; then
    echo "standard output differs from the expected one (- expected, + actual):"
    diff -u "$expected" "$work/actual" | head -40
    failed=1
fi
if [ "$status" -ne "$status_expected" ]; then
    echo "exit status $status, expected $status_expected"
    failed=1
fi
if [ -s "$work/stderr" ]; then
    echo "unexpected standard error output:"
    head -20 "$work/stderr"
    failed=1
fi
exit "$failed"
