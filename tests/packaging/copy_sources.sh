#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes into DEST_DIR, afresh, the tree a release tarball of the sources unpacks: git's files,
# uncommitted changes included, or, with no git checkout, everything but the build folder and
# .git. Each file keeps its time, so a build made from an earlier copy rebuilds only what
# changed.
# Usage: copy_sources.sh DEST_DIR
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$1"
mkdir -p "$1"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # A file deleted but not yet committed is no longer there to copy.
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$1"
else
    (cd "$source" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$1"
fi
