#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists every source, header, script and build file under SOURCE_DIR that lacks the licence
# tag in its first lines, and fails if there is one. It walks the tree itself, so it works as
# well in a release tarball as in a git checkout, and skips every build tree in it (a folder
# holding a CMakeCache.txt, whatever its name: build/, Debian's obj-<triplet>, Fedora's
# redhat-linux-build). Golden files and fuzz inputs must stay byte-exact and JSON cannot hold
# a comment: those go without (.reuse/dep5 gives their licence).
# Usage: licence_tags_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
[ -f LICENSE ] || { echo "LICENSE is missing"; exit 1; }
# Split, so that this line is no licence tag of its own to a tool that reads every line.
tag='SPDX-License''-Identifier: MIT'

prune=(-path ./.git -o -path ./build -o -path ./tests/golden -o -path ./tests/fuzz/corpus)
while IFS= read -r -d '' cache; do
    prune+=(-o -path "$(dirname "$cache")")
done < <(find . -path ./.git -prune -o -path ./build -prune -o -name CMakeCache.txt -type f -print0)

untagged=0
while IFS= read -r -d '' file; do
    if ! head -n 3 "$file" | grep -q "$tag"; then
        echo "no licence tag: ${file#./}"
        untagged=1
    fi
done < <(find . \( "${prune[@]}" \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.pl' -o -name '*.cmake' \
    -o -name '*.in' -o -name '*.map' -o -name '*.rc' -o -name '*.1' -o -name CMakeLists.txt \
    -o -name .clang-tidy -o -name .gitignore -o -name .gitattributes -o -path ./.ci/run \) -print0)
exit "$untagged"
