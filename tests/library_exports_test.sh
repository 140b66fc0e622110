#!/usr/bin/env bash
# The library exports the seven BF_ functions and nothing else of its own.
# Usage: library_exports_test.sh NM LIBRARY
# NM is the nm of the library's processor.
set -euo pipefail
exported=$("$1" -D --defined-only "$2" | awk '{print $3}' | grep -v -E '@|^__(asan|ubsan|tsan|sanitizer)_' | sort | tr '\n' ' ')
expected="BF_cbc_encrypt BF_cfb64_encrypt BF_decrypt BF_ecb_encrypt BF_encrypt BF_ofb64_encrypt BF_set_key "
echo "exported: $exported"
[ "$exported" = "$expected" ]
