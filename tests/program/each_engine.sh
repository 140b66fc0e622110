#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command once under each engine this processor supports, KESTREL32_ENGINE naming it,
# and names each engine it skips. Fails if any run fails, or if the list names no engine.
# Usage: each_engine.sh ENGINE_NAMES_COMMAND... -- COMMAND...
set -euo pipefail

names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    names+=("$1")
    shift
done
if [ $# -lt 2 ]; then
    echo "usage: each_engine.sh ENGINE_NAMES_COMMAND... -- COMMAND..." >&2
    exit 2
fi
shift

list=$("${names[@]}" | tr -d '\r')
failed=0
ran=0
while read -r verdict engine; do
    if [ "$verdict" = skip ]; then
        echo "engine $engine: skipped, this processor cannot run it"
        continue
    fi
    ran=$((ran + 1))
    if KESTREL32_ENGINE=$engine "$@"; then
        echo "engine $engine: passed"
    else
        echo "engine $engine: FAILED"
        failed=1
    fi
done <<<"$list"
if [ "$ran" -eq 0 ]; then
    echo "no engine to run" >&2
    exit 1
fi
exit "$failed"
