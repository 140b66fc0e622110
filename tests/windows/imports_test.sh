#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The .exe and the DLL need nothing but Windows' own DLLs (and the .exe the cipher DLL): the
# compiler's runtime libraries are linked in.
# Usage: imports_test.sh OBJDUMP FILE...
set -euo pipefail
objdump=$1
shift
status=0
for file in "$@"; do
    for dll in $("$objdump" -p "$file" | awk '/DLL Name:/ {print $3}'); do
        case "$dll" in
            KERNEL32.dll | msvcrt.dll | KESTREL32.dll) ;;
            *) echo "$(basename "$file") needs $dll"; status=1 ;;
        esac
    done
done
exit "$status"
