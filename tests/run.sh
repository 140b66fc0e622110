#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every configuration the project tests and runs all of its tests; stops with a
# non-zero status at the first failure.
#   release  the whole native suite, both modes under valgrind, the installed tree
#   clang    the same suite built by clang, warnings as errors
#   asan     the whole suite, fault fixtures included, under AddressSanitizer and
#            UndefinedBehaviorSanitizer
#   tsan     the link table's first-call race under ThreadSanitizer
#   fuzz     the library's fuzz target for KESTREL_FUZZ_SECONDS (default 60)
#   then clang-tidy and cppcheck, the Windows build under Wine, and the s390x, aarch64 and i686
#   Linux builds under qemu-user, each when it can be built here.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

run_preset() {
    echo "== $1"
    cmake --preset "$1" "${@:2}"
    cmake --build --preset "$1" -j "$jobs"
    ctest --preset "$1" -j "$jobs"
}

run_preset release
run_preset clang
run_preset asan
run_preset tsan
run_preset fuzz -DKESTREL_FUZZ_SECONDS="${KESTREL_FUZZ_SECONDS:-60}"
bash tests/static_analysis.sh build/release

# The benchmark is built, so that it keeps compiling, but not run: timings are no test.
echo "== bench (build only)"
cmake --preset bench
cmake --build --preset bench -j "$jobs"

# The Windows build runs under Wine, whenever the cross compiler and Wine are here.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; }; then
    run_preset windows
else
    echo "== windows: SKIPPED, needs x86_64-w64-mingw32-g++-posix and wine64" \
        "(Debian packages mingw-w64, g++-mingw-w64-x86-64-posix, wine64)"
fi

# Big-endian 64-bit, 64-bit ARM and 32-bit x86 Linux run under qemu-user, whenever the cross
# compiler and the emulator are here.
for target in "s390x s390x-linux-gnu qemu-s390x" "aarch64 aarch64-linux-gnu qemu-aarch64" \
    "i686 i686-linux-gnu qemu-i386"; do
    read -r preset triple qemu <<<"$target"
    if command -v "$triple-g++" >/dev/null && command -v "$qemu" >/dev/null; then
        run_preset "$preset"
    else
        echo "== $preset: SKIPPED, needs $triple-g++ and $qemu (Debian packages g++-$triple, qemu-user)"
    fi
done
