#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README stays a short page for users (under 20 KB; the rest is under docs/), and every
# relative link of the README, CONTRIBUTING, NEWS, SECURITY and docs/*.md reaches a file that
# exists and, after a '#', a heading of that file, by the anchor a Markdown renderer gives it
# (lowercase, punctuation dropped, spaces as hyphens).
# Usage: document_links_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
limit=20480
size=$(wc -c <README.md)
[ "$size" -lt "$limit" ] || { echo "README.md is $size bytes, not under $limit"; status=1; }

anchors() {
    sed -n 's/^#\{1,6\} //p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for document in README.md CONTRIBUTING.md NEWS.md SECURITY.md docs/*.md; do
    folder=$(dirname "$document")
    while IFS= read -r target; do
        case $target in
            *://* | mailto:*) continue ;;
        esac
        file=${target%%#*}
        anchor=
        [[ $target != *'#'* ]] || anchor=${target#*#}
        if [ -z "$file" ]; then
            file=$document
        else
            file=$folder/$file
        fi
        if [ ! -e "$file" ]; then
            echo "$document links to $target: no such file"
            status=1
        elif [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
            echo "$document links to $target: no such heading"
            status=1
        fi
    done < <(grep -o '](\([^)]*\))' "$document" | sed 's/^](//; s/)$//')
done
exit "$status"
