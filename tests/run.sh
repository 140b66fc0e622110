#!/usr/bin/env bash
# Builds every configuration the project tests and runs all of its tests; exits non-zero on
# the first failing configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

run_preset() {
    echo "== $1"
    cmake --preset "$1"
    cmake --build --preset "$1" -j "$jobs"
    ctest --preset "$1" -j "$jobs"
}

run_preset release

# The Windows build runs under Wine, whenever the cross compiler and Wine are here.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; }; then
    run_preset windows
else
    echo "== windows: SKIPPED, needs x86_64-w64-mingw32-g++-posix and wine64" \
        "(Debian packages mingw-w64, g++-mingw-w64-x86-64-posix, wine64)"
fi
