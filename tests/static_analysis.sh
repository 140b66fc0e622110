#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy (checks in .clang-tidy) and cppcheck over the project's own sources, as compiled in
# BUILD_DIR (which must have compile_commands.json). Any finding fails.
# Usage: static_analysis.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
jobs=$(nproc 2>/dev/null || echo 2)

echo "== clang-tidy"
run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/(cipher|driver|link|tools|tests|bench)/" \
    >"$build/clang-tidy.log" 2>&1 || { cat "$build/clang-tidy.log"; exit 1; }
if grep -E "(warning|error):" "$build/clang-tidy.log"; then
    exit 1
fi

# useStlAlgorithm is a matter of taste; the raw loops it points at are the plainer code.
echo "== cppcheck"
cppcheck --project="$build/compile_commands.json" --library=googletest \
    --enable=warning,style,performance,portability --inline-suppr --quiet -j "$jobs" \
    --suppress=missingIncludeSystem --suppress=useStlAlgorithm -i"$PWD/build" \
    --error-exitcode=1
echo "static analysis clean"
