#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the library's binary interface with the baseline in the tree, the dump of the last
# release's: it builds the library afresh with the debug information abi-dumper reads,
# dumps the interface the public header declares, and fails on every problem
# abi-compliance-checker finds, the low ones included (-strict): a schedule that grows, a
# field that moves, a function removed or with another signature. Added functions pass.
# With --write it writes the dump to BASELINE instead, for a release.
# CMAKE_ARGUMENTS go to the configure (compilers, build type).
# Usage: abi_test.sh [--write] BASELINE SOURCE_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
write=false
if [ "$1" = --write ]; then
    write=true
    shift
fi
baseline=$1
source=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

header_dir=$source/cipher/include
version=$(sed -n 's/^#define KESTREL32_VERSION_STRING "\(.*\)"$/\1/p' "$header_dir/kestrel32/blowfish.h")
if ! cmake -S "$source" -B "$work/build" "$@" -DKESTREL_LIBRARY_ONLY=ON -DCMAKE_CXX_FLAGS=-g \
    >"$work/build.log" 2>&1 || ! cmake --build "$work/build" >>"$work/build.log" 2>&1; then
    cat "$work/build.log"
    exit 1
fi
library=$(find "$work/build" -name "libkestrel32.so.$version" -type f)
dump=$work/kestrel32.dump
if ! abi-dumper "$library" -o "$dump" -vnum "$version" -public-headers "$header_dir" -sort \
    >"$work/dump.log" 2>&1 || [ ! -s "$dump" ]; then
    cat "$work/dump.log"
    echo "abi-dumper wrote no dump of $library"
    exit 1
fi
if "$write"; then
    cp "$dump" "$baseline"
    echo "wrote the interface of $version to $baseline"
    exit 0
fi

echo "comparing $(basename "$library") with $baseline"
if abi-compliance-checker -l kestrel32 -old "$baseline" -new "$dump" -strict \
    -report-path "$work/report.html" >"$work/check.log" 2>&1; then
    grep 'compatibility' "$work/check.log"
    exit 0
fi
grep -E 'compatibility|problems' "$work/check.log"
# The problems, one line each: where, and what changed, the report's @names filled in.
abi-compliance-checker -l kestrel32 -old "$baseline" -new "$dump" -strict -stdout \
    -report-format xml 2>/dev/null | perl -ne '
        $where = $2 if /^\s*<(type|symbol) name="([^"]*)"/;
        if (/^\s*<change((?: \w+="[^"]*")*)>(.*)<\/change>/) {
            my ($attributes, $text) = ($1, $2);
            my %value = $attributes =~ /(\w+)="([^"]*)"/g;
            $text =~ s/@(\w+)/exists $value{$1} ? $value{$1} : "\@$1"/ge;
            print "$where: $text\n" unless $seen{"$where $text"}++;
        }'
exit 1
