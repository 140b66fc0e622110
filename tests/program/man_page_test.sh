#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The man page renders with every warning enabled and none given (groff exits 0 even when it
# warns, so anything on standard error fails), shows no configure placeholder (the source,
# read with man ./blowfish-selftest.1, must read right too) and shows each line a clean run
# prints.
# Usage: man_page_test.sh MAN_PAGE CLEAN_RUN_GOLDEN
set -euo pipefail
page=$1
command -v groff >/dev/null || { echo "groff is needed (Debian package groff-base)"; exit 1; }
warnings=$(groff -man -ww -z "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
status=0
if grep -E '@[A-Z_]+@' <<<"$text"; then
    echo "the man page shows a configure placeholder"
    status=1
fi
while IFS= read -r line; do
    grep -qF -- "$line" <<<"$text" || { echo "the man page does not show: $line"; status=1; }
done <"$2"
exit "$status"
