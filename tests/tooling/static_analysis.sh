#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layout of every C and C++ source (.clang-format, by clang-format-14), then clang-tidy (checks
# in .clang-tidy) and cppcheck over the project's own sources, as compiled in BUILD_DIR (which
# must have compile_commands.json). Any finding fails.
# With WINDOWS_BUILD_DIR, a configured mingw-w64 build, the files only it compiles are checked
# too, parsed for the mingw-w64 target with that compiler's C++ and C runtime headers.
# Usage: static_analysis.sh BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
windows=${2:-}
jobs=$(nproc 2>/dev/null || echo 2)

echo "== clang-format"
# The initial constants keep the layout of the generator that writes them.
mapfile -t sources < <(find cipher driver link tools tests bench -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) ! -path cipher/initial_constants.cpp | sort)
clang-format-14 --dry-run --Werror "${sources[@]}"

echo "== clang-tidy"
run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/(cipher|driver|link|tools|tests|bench)/" \
    >"$build/clang-tidy.log" 2>&1 || { cat "$build/clang-tidy.log"; exit 1; }
if grep -E "(warning|error):" "$build/clang-tidy.log"; then
    exit 1
fi

# useStlAlgorithm is a matter of taste; the raw loops it points at are the plainer code.
cppcheck_options=(--library=googletest "--enable=warning,style,performance,portability"
    --inline-suppr --quiet -j "$jobs" --suppress=missingIncludeSystem --suppress=useStlAlgorithm
    -i"$PWD/build" --error-exitcode=1)
echo "== cppcheck"
cppcheck --project="$build/compile_commands.json" "${cppcheck_options[@]}"

if [ -n "$windows" ]; then
    compiled_files() {
        grep -o '"file": "[^"]*"' "$1/compile_commands.json" | cut -d'"' -f4 | sort -u
    }
    mapfile -t only_windows < <(comm -13 <(compiled_files "$build") <(compiled_files "$windows"))
    echo "== clang-tidy and cppcheck, Windows only: ${only_windows[*]#"$PWD/"}"
    # The mingw-w64 compiler's own C++ and C runtime headers; clang brings its intrinsics. Its
    # flag for inline functions of exported classes is gcc's alone.
    # grep stops at its first match itself: under pipefail, head closing the pipe early would
    # end the script with grep's SIGPIPE once the database outgrows the pipe's buffer.
    compiler=$(grep -m 1 -o '"command": "[^ ]*g++[^ ]*' "$windows/compile_commands.json" |
        cut -d'"' -f4)
    tidy_arguments=(-quiet --extra-arg=--target=x86_64-w64-mingw32)
    while read -r dir; do
        tidy_arguments+=("--extra-arg=-isystem$(realpath "$dir")")
    done < <(echo | "$compiler" -xc++ -E -v - 2>&1 |
        sed -n '/#include <...> search starts here/,/End of search list/p' |
        grep -E '^ /.*(/c\+\+|mingw32/include)')
    database=$(mktemp -d)
    trap 'rm -rf "$database"' EXIT
    sed 's/ -fno-keep-inline-dllexport//g' "$windows/compile_commands.json" \
        >"$database/compile_commands.json"
    printf '%s\n' "${only_windows[@]}" |
        xargs -P "$jobs" -I{} clang-tidy -p "$database" "${tidy_arguments[@]}" {} \
            >"$windows/clang-tidy.log" 2>&1 || { cat "$windows/clang-tidy.log"; exit 1; }
    if grep -E "(warning|error):" "$windows/clang-tidy.log"; then
        exit 1
    fi
    filters=()
    for file in "${only_windows[@]}"; do
        filters+=("--file-filter=*${file#"$PWD/"}")
    done
    cppcheck --project="$windows/compile_commands.json" --library=windows --platform=win64 \
        "${filters[@]}" "${cppcheck_options[@]}"
fi
echo "static analysis clean"
