#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The executable's dynamic symbol table defines KESTREL_Applink and no other symbol of its
# own: what else is there must be versioned symbols of the runtime (copy relocations), the
# sanitizer runtime's own in a sanitizer build, or, on 32-bit x86, _IO_stdin_used of the C
# runtime's start files, which glibc looks up in the program to tell which stdio it uses.
# Usage: exports_test.sh NM EXECUTABLE
# NM is the nm of the executable's processor.
set -euo pipefail
symbols=$("$1" -D --defined-only "$2")
echo "$symbols"
own=$(echo "$symbols" | awk '{print $3}' | grep -v -E '@|^__(asan|ubsan|tsan|sanitizer)_|^_IO_stdin_used$' || true)
if [ "$own" != "KESTREL_Applink" ]; then
    echo "exported symbols of the program: ${own//$'\n'/ }, expected only KESTREL_Applink"
    exit 1
fi
echo "$symbols" | grep -q -E '^[0-9a-f]+ T KESTREL_Applink$' || { echo "KESTREL_Applink is not a function"; exit 1; }
