#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A PE file's export table names exactly the expected functions.
# Usage: exports_test.sh OBJDUMP FILE NAME...
set -euo pipefail
objdump=$1
file=$2
shift 2
names=$("$objdump" -p "$file" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}' | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
echo "exported names: $names"
[ "$names" = "$expected" ]
