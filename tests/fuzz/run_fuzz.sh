#!/usr/bin/env bash
# Runs the fuzz target for a bounded time from the seed corpus; any finding fails.
# New inputs go to a scratch corpus, so the seeds in the repository stay as they are.
# Usage: run_fuzz.sh FUZZER SEED_CORPUS SECONDS
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
"$1" -max_total_time="$3" -print_final_stats=1 "$work/corpus" "$2"
