#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version in the public header is the one everything else carries: its string spells its
# three numbers, and the pkg-config file, the CMake package, the ELF soname (the major number),
# the man page's title line and the version resource of Windows files say the same. NEWS'
# first section is the header's version, dated or marked unreleased, and its preamble names it;
# every version of the same major number that a document mentions is the header's.
# Usage: version_test.sh HEADER PC_FILE CONFIG_VERSION_FILE [--soname LIBRARY]... [--man PAGE]...
#            [--resource WINDRES FILE]... [--news NEWS_FILE] [--mentions DOCUMENT]...
set -euo pipefail
header=$1
pc_file=$2
config_version=$3
shift 3

number() {
    sed -n "s/^#define KESTREL32_VERSION_$1 \([0-9][0-9]*\)\$/\1/p" "$header"
}
major=$(number MAJOR)
minor=$(number MINOR)
patch=$(number PATCH)
if [ -z "$major" ] || [ -z "$minor" ] || [ -z "$patch" ]; then
    echo "the header lacks a literal version number"
    exit 1
fi
version=$major.$minor.$patch
echo "header: $version"
status=0
differs() {
    echo "$1 says $2, the header $3"
    status=1
}

string=$(sed -n 's/^#define KESTREL32_VERSION_STRING "\(.*\)"$/\1/p' "$header")
[ "$string" = "$version" ] || differs KESTREL32_VERSION_STRING "$string" "$version"

pc_version=$(sed -n 's/^Version: //p' "$pc_file")
[ "$pc_version" = "$version" ] || differs "the pkg-config file" "$pc_version" "$version"

script=$(mktemp)
trap 'rm -f "$script"' EXIT
# shellcheck disable=SC2016
printf 'include("%s")\nmessage(STATUS "${PACKAGE_VERSION}")\n' "$config_version" >"$script"
package_version=$(cmake -P "$script" | sed -n 's/^-- //p')
[ "$package_version" = "$version" ] || differs "the CMake package" "$package_version" "$version"

while [ $# -gt 0 ]; do
    case $1 in
        --soname)
            soname=$(readelf -d "$2" | sed -n 's/.*Library soname: \[\(.*\)\]$/\1/p')
            [ "$soname" = "libkestrel32.so.$major" ] || differs "the soname" "$soname" "libkestrel32.so.$major"
            shift 2
            ;;
        --man)
            title=$(sed -n 's/^\.TH .* "kestrel32 \([^"]*\)".*/\1/p' "$2")
            [ "$title" = "$version" ] || differs "$(basename "$2")" "$title" "$version"
            shift 2
            ;;
        --resource)
            # windres reads a PE file's resources back as resource script text.
            resource=$("$2" -J coff -O rc -i "$3" 2>&1) || { echo "$resource"; exit 1; }
            name=$(basename "$3")
            numbers=$(echo "$resource" | sed -n 's/^ *FILEVERSION *//p' | tr -d ' \r')
            [ "$numbers" = "$major,$minor,$patch,0" ] || differs "$name's FILEVERSION" "$numbers" "$version"
            for field in FileVersion ProductVersion; do
                value=$(echo "$resource" | sed -n "s/.*VALUE \"$field\", \"\\([^\"]*\\)\".*/\\1/p" | tr -d '\r\000')
                [ "$value" = "$version" ] || differs "$name's $field" "$value" "$version"
            done
            shift 3
            ;;
        --news)
            heading=$(grep -m 1 '^## ' "$2")
            case $heading in
                "## $version (unreleased)") ;;
                "## $version ("[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]")") ;;
                *) differs "NEWS' first section, \"$heading\"," "another version or no date" "$version" ;;
            esac
            preamble=$(sed '/^## /,$d' "$2")
            [[ $preamble == *" $version"[,.\;:\ \)]* ]] || differs "NEWS' preamble" "no $version" "$version"
            shift 2
            ;;
        --mentions)
            while read -r mentioned; do
                [ "$mentioned" = "$version" ] || differs "$(basename "$2")" "$mentioned" "$version"
            done < <(grep -oE "\b$major\.[0-9]+\.[0-9]+\b" "$2" | sort -u)
            shift 2
            ;;
        *)
            echo "unknown argument $1"
            exit 2
            ;;
    esac
done
exit "$status"
