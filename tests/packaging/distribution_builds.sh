#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and tests the project the way distributions' package builds do: from a copy of the
# source tree as a release tarball unpacks it (no .git), in an in-tree build folder, with the
# arguments their CMake helpers pass, then `ctest -j` with a private TMPDIR that must be left
# empty, and a DESTDIR install that must leave the build tree as it was.
#   debian  obj-<triplet>, as dh_auto_configure: prefix /usr, libdir lib/<triplet>, build type
#           None, dpkg-buildflags' flags; no RUNPATH in the installed program; a static
#           configuration, which builds the library alone, installed beside it, as a -dev
#           package holds both
#   fedora  redhat-linux-build, as %cmake: prefix /usr, libdir lib64, -DNDEBUG release flags;
#           the sources, and so the build, the TMPDIR and the DESTDIR in folders whose names
#           hold a space, which every test must pass in
# Usage: distribution_builds.sh WORK_DIR [debian|fedora]...
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
shift
styles=("$@")
[ ${#styles[@]} -gt 0 ] || styles=(debian fedora)
cores=$(nproc 2>/dev/null || echo 2)
triplet=$(${CC:-cc} -dumpmachine)

# Every file of a build tree with its size and time, but for CMake's own install manifest.
tree_files() {
    find "$1" \( -type f -o -type l \) ! -name 'install_manifest*.txt' -printf '%P %s %T@\n' | sort
}

for style in "${styles[@]}"; do
    spaced=
    [ "$style" != fedora ] || spaced=" with spaces"
    tree="$work/$style/kestrel32$spaced"
    "$source/tests/packaging/copy_sources.sh" "$tree"
    destdir="$work/$style/destdir$spaced"
    case $style in
        debian)
            folder=obj-$triplet
            libdir=lib/$triplet
            arguments=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=None
                -DCMAKE_INSTALL_SYSCONFDIR=/etc -DCMAKE_INSTALL_LOCALSTATEDIR=/var
                -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                -DFETCHCONTENT_FULLY_DISCONNECTED=ON -DCMAKE_INSTALL_RUNSTATEDIR=/run
                -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCMAKE_VERBOSE_MAKEFILE=ON
                -DCMAKE_INSTALL_LIBDIR="$libdir")
            flags=()
            if command -v dpkg-buildflags >/dev/null; then
                for flag in CFLAGS CXXFLAGS CPPFLAGS LDFLAGS; do
                    flags+=("$flag=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$flag")")
                done
            fi
            ;;
        fedora)
            folder=redhat-linux-build
            libdir=lib64
            arguments=(-DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG
                -DCMAKE_VERBOSE_MAKEFILE=ON -DCMAKE_INSTALL_DO_STRIP=OFF -DCMAKE_INSTALL_PREFIX=/usr
                -DINCLUDE_INSTALL_DIR=/usr/include -DLIB_INSTALL_DIR=/usr/lib64
                -DSYSCONF_INSTALL_DIR=/etc -DSHARE_INSTALL_PREFIX=/usr/share -DLIB_SUFFIX=64
                -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_LIBDIR=lib64)
            flags=("CFLAGS=-O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=2"
                "CXXFLAGS=-O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=2 -D_GLIBCXX_ASSERTIONS"
                "LDFLAGS=-Wl,-z,relro -Wl,-z,now")
            ;;
        *)
            echo "unknown style $style"
            exit 2
            ;;
    esac
    echo "== $style: $tree/$folder"
    (cd "$tree" && env "${flags[@]}" cmake -S . -B "$folder" "${arguments[@]}")
    (cd "$tree/$folder" && make -j"$cores" >/dev/null)
    private_tmp="$work/$style/tmp$spaced"
    rm -rf "$private_tmp"
    mkdir -p "$private_tmp"
    # Four jobs more than cores, as the test command gives each preset, for the tests that mostly
    # wait out a call bound and start first.
    (cd "$tree/$folder" && TMPDIR=$private_tmp CTEST_OUTPUT_ON_FAILURE=1 ctest -j"$((cores + 4))" --no-tests=error)
    left=$(ls -A "$private_tmp")
    [ -z "$left" ] || { echo "$style: ctest left in TMPDIR: $left"; exit 1; }
    rmdir "$private_tmp"

    tree_files "$tree/$folder" >"$work/$style/before"
    rm -rf "$destdir"
    (cd "$tree/$folder" && DESTDIR=$destdir cmake --install . >/dev/null)
    tree_files "$tree/$folder" >"$work/$style/after"
    cmp -s "$work/$style/before" "$work/$style/after" ||
        { echo "$style: installing changed the build tree:"; diff "$work/$style/before" "$work/$style/after" | head; exit 1; }
    program=$destdir/usr/bin/blowfish-selftest
    "$source/tests/packaging/runpath_test.sh" "$destdir"
    [ -f "$destdir/usr/$libdir/libkestrel32.so.1" ] || { echo "$style: no library in /usr/$libdir"; exit 1; }
    [ "$(LD_LIBRARY_PATH="$destdir/usr/$libdir" "$program" >/dev/null; echo $?)" = 0 ]

    if [ "$style" = debian ]; then
        # The system's libdir needs no RUNPATH.
        if readelf -d "$program" | grep -E 'RUNPATH|RPATH'; then
            echo "$style: the program has a RUNPATH in a system libdir"
            exit 1
        fi
        static=$tree/$folder-static
        (cd "$tree" && env "${flags[@]}" cmake -S . -B "$static" "${arguments[@]}" \
            -DBUILD_SHARED_LIBS=OFF >/dev/null)
        (cd "$static" && make -j"$cores" >/dev/null && DESTDIR=$destdir cmake --install . >/dev/null)
        pc() {
            PKG_CONFIG_LIBDIR=$destdir/usr/$libdir/pkgconfig \
                pkg-config "$@" | xargs
        }
        [ "$(pc --cflags --libs kestrel32)" = "-lkestrel32" ] ||
            { echo "$style: kestrel32.pc gives $(pc --cflags --libs kestrel32)"; exit 1; }
        [ "$(pc --cflags --libs kestrel32-static)" = "-DKESTREL32_STATIC -l:libkestrel32.a" ] ||
            { echo "$style: kestrel32-static.pc gives $(pc --cflags --libs kestrel32-static)"; exit 1; }
        for file in kestrel32-shared-targets.cmake kestrel32-static-targets.cmake; do
            [ -f "$destdir/usr/$libdir/cmake/kestrel32/$file" ] || { echo "$style: no $file"; exit 1; }
        done
    fi
    echo "== $style: passed"
done
