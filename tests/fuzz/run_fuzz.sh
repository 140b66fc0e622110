#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fuzz target for a bounded time from the seed corpus; any finding fails.
# New inputs go to a scratch corpus, so the seeds in the repository stay as they are. Findings
# go to a folder of this run under ARTIFACT_DIR and stay there when the run fails; each one is
# also printed as hex, so the log alone is enough to reproduce it.
# Usage: run_fuzz.sh FUZZER SEED_CORPUS SECONDS ARTIFACT_DIR
set -uo pipefail
fuzzer=$1
seeds=$2
seconds=$3
artifacts=$4/$(date -u +%Y%m%dT%H%M%SZ)-$$
mkdir -p "$artifacts"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT

"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$seeds"
status=$?

found=("$artifacts"/*)
if [ -e "${found[0]}" ]; then
    for file in "${found[@]}"; do
        echo "fuzz artefact $file ($(wc -c <"$file") bytes), as hex:"
        od -An -v -tx1 "$file" | tr -d ' \n' | fold -w 64
        echo
    done
    echo "to replay one: write its hex back to a file, for example"
    echo "  perl -ne 'chomp; print pack(\"H*\", \$_)' HEX_FILE > FILE"
    echo "then run: $fuzzer FILE"
fi
if [ "$status" -eq 0 ]; then
    rmdir "$artifacts" 2>/dev/null
    rmdir "$4" 2>/dev/null
fi
exit "$status"
