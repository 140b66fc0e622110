#!/usr/bin/env bash
# The executable's PE export table names KESTREL_Applink and nothing else.
# Usage: exports_test.sh OBJDUMP EXECUTABLE
set -euo pipefail
names=$("$1" -p "$2" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}')
echo "exported names: $names"
[ "$names" = "KESTREL_Applink" ]
