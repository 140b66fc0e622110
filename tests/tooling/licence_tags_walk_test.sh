#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence-tag test on a small unpacked tarball, no .git in it: it reports the one untagged
# source and nothing of the build trees beside it, in-tree ones with any name included.
# Usage: licence_tags_walk_test.sh LICENCE_TAGS_TEST
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/kestrel32-1.0.0
tag='SPDX-License''-Identifier: MIT'
mkdir -p "$tree/cipher" "$tree/tests/golden"
touch "$tree/LICENSE"
printf '// %s\n' "$tag" >"$tree/cipher/tagged.cpp"
echo '// no tag' >"$tree/cipher/untagged.cpp"
echo 'golden bytes' >"$tree/tests/golden/listing.h"
for build in build obj-x86_64-linux-gnu redhat-linux-build _build; do
    mkdir -p "$tree/$build/CMakeFiles"
    touch "$tree/$build/CMakeCache.txt"
    echo '/* generated */' >"$tree/$build/CMakeFiles/CMakeCCompilerId.c"
done

status=0
output=$("$1" "$tree") || status=$?
expected="no licence tag: cipher/untagged.cpp"
if [ "$status" -ne 1 ] || [ "$output" != "$expected" ]; then
    printf 'status %s, output:\n%s\nexpected status 1 and:\n%s\n' "$status" "$output" "$expected"
    exit 1
fi
echo "finds the untagged source and skips the build trees"
