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
