#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No program or library under the given trees has an empty element in its RUNPATH or RPATH:
# the loader reads one as the current directory and searches it before the system's own.
# Each --expect names one file whose RUNPATH must be exactly the value given. readelf reads
# any ELF, so the same test serves every target machine.
# Usage: runpath_test.sh [--expect FILE RUNPATH]... DIR...
set -euo pipefail
expects=()
while [ "${1:-}" = "--expect" ]; do
    expects+=("$2" "$3")
    shift 3
done

search_path() {
    readelf -d "$1" 2>/dev/null | sed -n -E 's/.*\((RUNPATH|RPATH)\).*\[(.*)\]$/\2/p'
}

failed=0
checked=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' \n')" = '177ELF' ] || continue
    checked=$((checked + 1))
    path=$(search_path "$file")
    [ -n "$path" ] || continue
    case ":$path:" in
        *::*)
            echo "$file: empty element in [$path]"
            failed=1
            ;;
    esac
done < <(find "$@" -name CMakeFiles -prune -o -type f ! -name '*.o' -print0)
[ "$checked" -gt 0 ] || { echo "no ELF file under $*"; exit 1; }

for ((i = 0; i < ${#expects[@]}; i += 2)); do
    path=$(search_path "${expects[i]}")
    if [ "$path" != "${expects[i + 1]}" ]; then
        echo "${expects[i]}: RUNPATH [$path], expected [${expects[i + 1]}]"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "$checked ELF files, no empty RUNPATH element"
exit "$failed"
