#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs shellcheck over every shell script of the project: each file whose first line starts a
# shell, wherever it is and whatever its name. Any finding fails; a deliberate one carries an inline
# `# shellcheck disable=SCxxxx` with its reason.
# Usage: shellcheck.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

# Build trees are skipped wherever they are: any folder holding a CMakeCache.txt.
prune=(-path ./.git -o -path ./build -o -path ./tests/golden -o -path ./tests/fuzz/corpus)
while IFS= read -r -d '' cache; do
    prune+=(-o -path "$(dirname "$cache")")
done < <(find . -path ./.git -prune -o -path ./build -prune -o -name CMakeCache.txt -type f -print0)

scripts=()
while IFS= read -r -d '' file; do
    if head -n 1 "$file" | grep -Eq '^#!(/usr)?/bin/(env )?(ba|da)?sh\b'; then
        scripts+=("$file")
    fi
done < <(find . \( "${prune[@]}" \) -prune -o -type f -print0 | sort -z)

echo "shellcheck over ${#scripts[@]} scripts"
shellcheck "${scripts[@]}"
echo "shellcheck clean"
