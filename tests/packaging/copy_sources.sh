#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes into DEST_DIR, afresh, the tree a release tarball of the sources unpacks: git's files,
# uncommitted changes included, or, with no git checkout of their own (an unpacked tarball, even
# one unpacked inside another checkout), everything but .git and the build trees in it (folders
# with a CMakeCache.txt, and build/). Each file keeps its time, so a build made from an earlier
# copy rebuilds only what changed.
# Usage: copy_sources.sh DEST_DIR
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$1"
mkdir -p "$1"
if [ -e "$source/.git" ]; then
    # A file deleted but not yet committed is no longer there to copy.
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$1"
else
    prune=(-path ./.git -o -path ./build)
    while IFS= read -r -d '' cache; do
        prune+=(-o -path "$(dirname "$cache")")
    done < <(cd "$source" && find . -path ./.git -prune -o -name CMakeCache.txt -type f -print0)
    (cd "$source" && find . \( "${prune[@]}" \) -prune -o -type f -print0 |
        tar --null -T - -cf -) | tar -xf - -C "$1"
fi
