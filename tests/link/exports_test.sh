#!/usr/bin/env bash
# The executable's dynamic symbol table defines KESTREL_Applink and no other symbol of its
# own: what else is there must be versioned symbols of the runtime (copy relocations), or the
# sanitizer runtime's own in a sanitizer build.
# Usage: exports_test.sh EXECUTABLE
set -euo pipefail
symbols=$(nm -D --defined-only "$1")
echo "$symbols"
own=$(echo "$symbols" | awk '{print $3}' | grep -v -E '@|^__(asan|ubsan|tsan|sanitizer)_' || true)
if [ "$own" != "KESTREL_Applink" ]; then
    echo "exported symbols of the program: $(echo $own), expected only KESTREL_Applink"
    exit 1
fi
echo "$symbols" | grep -q -E '^[0-9a-f]+ T KESTREL_Applink$' || { echo "KESTREL_Applink is not a function"; exit 1; }
