#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library exports the seven BF_ functions and nothing else of its own, each in the one
# symbol version named for the library, and every PROGRAM given binds its BF_ functions to that
# version. readelf reads any ELF, so the same test serves every target machine.
# Usage: library_exports_test.sh LIBRARY [PROGRAM...]
set -euo pipefail
version=KESTREL32_1
functions="BF_cbc_encrypt BF_cfb64_encrypt BF_decrypt BF_ecb_encrypt BF_encrypt BF_ofb64_encrypt BF_set_key"

# Prints "NAME" for every dynamic symbol of FILE that is defined (defined=1) or undefined (0);
# section symbols, which some targets' linkers add, name no export.
dynamic_symbols() {
    readelf --dyn-syms -W "$1" |
        awk -v defined="$2" '$1 ~ /^[0-9]+:$/ && $4 != "SECTION" && $8 != "" && (($7 != "UND") == defined) {print $8}'
}

exported=$(dynamic_symbols "$1" 1 | grep -v -E '^__(asan|ubsan|tsan|sanitizer)_' | sort | tr '\n' ' ')
expected="$(for f in $functions; do printf '%s@@%s ' "$f" "$version"; done)$version "
echo "exported: $exported"
if [ "$exported" != "$expected" ]; then
    echo "expected: $expected"
    exit 1
fi
shift
for program in "$@"; do
    imported=$(dynamic_symbols "$program" 0 | grep '^BF_' | sort | tr '\n' ' ')
    echo "$(basename "$program") imports: $imported"
    for name in $imported; do
        case $name in
            *@"$version") ;;
            *) echo "$name is not bound to version $version"; exit 1 ;;
        esac
    done
    [ -n "$imported" ] || { echo "$program imports no BF_ function"; exit 1; }
done
