#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library and the self-test into a fresh prefix and checks the installed tree:
# the self-test runs from anywhere and finds its library through a RUNPATH relative to itself
# with no empty element, the CMake package asks nothing of a consumer's language standard, and
# another project builds against the library by CMake package (as C and as C++17) and by
# pkg-config, whose file names the prefix literally so that system directories are left out.
# The licence, the man page and the header with its version are installed too.
#   relative  installs BUILD_DIR, a shared configuration, with the install directories it was
#             configured with
#   absolute  configures SOURCE_DIR afresh with absolute install directories, as Nix and some
#             distributions pass them: bindir and libdir under the prefix, includedir outside
#   static    configures SOURCE_DIR afresh with BUILD_SHARED_LIBS off, which says it builds no
#             self-test: the install holds the archive, no shared library and no program, and
#             consumers link the archive and need no library at run time
# CMAKE_ARGUMENTS go to every configure (compilers, toolchain); CC compiles the pkg-config
# consumer. A cross build passes, after "--", the command that runs its programs (qemu-user,
# which hands its environment to the program it runs).
# The relative install also checks that installing changes no file of BUILD_DIR, that the
# components Runtime, Selftest and Development split the install between them, and the relocatable
# pkg-config file of a configuration with BUILD_DIR's install directories, which
# --configure ARGUMENTs give. --runpath gives the RUNPATH BUILD_DIR's program was linked with,
# empty for a libdir the loader searches anyway; a fresh configure always has one.
# Usage: install_test.sh [--runpath=RUNPATH] [--configure ARGUMENT]... BUILD_DIR SOURCE_DIR
#            relative|absolute|static [CMAKE_ARGUMENT...] [-- RUN...]
set -euo pipefail
runpath="unset"
relocatable_configure=()
while true; do
    case $1 in
        --runpath=*) runpath=${1#*=}; shift ;;
        --configure) relocatable_configure+=("$2"); shift 2 ;;
        *) break ;;
    esac
done
build=$1
source=$2
mode=$3
shift 3
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure+=("$1")
    shift
done
run=("${@:2}")
toolchain=
for argument in "${configure[@]}"; do
    case $argument in
        -DCMAKE_TOOLCHAIN_FILE=*) toolchain=${argument#*=} ;;
    esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

# Every file of a build tree with its size and time, but for CMake's own install manifest and
# what tests running beside this one write: ctest's records, and Wine's prefix and temporary
# folder.
build_tree_files() {
    find "$build" \( -path "$build/Testing" -o -path "$build/wineprefix" -o -path "$build/wine-tmp" \) -prune -o \
        \( -type f -o -type l \) ! -name 'install_manifest*.txt' -printf '%P %s %T@\n' | sort
}

case $mode in
    relative)
        build_tree_files >"$work/build-before"
        cmake --install "$build" --prefix "$prefix" >/dev/null
        ;;
    absolute)
        headers=$work/headers/include
        cmake -S "$source" -B "$work/build" "${configure[@]}" -DKESTREL_BUILD_TESTING=OFF \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_BINDIR="$prefix/bin" \
            -DCMAKE_INSTALL_LIBDIR="$prefix/lib64" -DCMAKE_INSTALL_INCLUDEDIR="$headers" >/dev/null
        cmake --build "$work/build" --target kestrel32 blowfish-selftest-installed >/dev/null
        cmake --install "$work/build" >/dev/null
        ;;
    static)
        cmake -S "$source" -B "$work/build" "${configure[@]}" -DBUILD_SHARED_LIBS=OFF \
            -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log"
        grep -q 'BUILD_SHARED_LIBS is off: building the static library alone' "$work/configure.log" ||
            { cat "$work/configure.log"; echo "the static configure does not say it builds no self-test"; exit 1; }
        cmake --build "$work/build" >/dev/null
        cmake --install "$work/build" >/dev/null
        ;;
    *)
        echo "unknown mode $mode"
        exit 2
        ;;
esac

# A static install holds the archive, the header, the package files and the licence: no shared
# library, no self-test, no man page.
linkage=shared
library_file=libkestrel32.so.1
if [ "$mode" = static ]; then
    linkage=static
    library_file=libkestrel32.a
fi
library=$(find "$work" -name "$library_file" -path "$prefix/*")
[ -n "$library" ] || { echo "no $library_file installed"; exit 1; }
libdir=$(dirname "$library")
bindir=$prefix/bin
if [ "$linkage" = static ]; then
    unwanted=$(cd "$prefix" && find . \( -name '*.so*' -o -path ./bin -o -name 'blowfish-selftest*' \) -printf '%P ')
    [ -z "$unwanted" ] || { echo "a static install holds $unwanted"; exit 1; }
else
    expected_runpath="\$ORIGIN/$(realpath --relative-to="$bindir" "$libdir")"
    [ "$runpath" = unset ] || expected_runpath=$runpath
    "$source/tests/packaging/runpath_test.sh" --expect "$bindir/blowfish-selftest" "$expected_runpath" "$prefix"

    # Run from elsewhere with no search path set: the RUNPATH alone must find the library. With
    # no RUNPATH, the libdir is a system one, where the loader looks anyway: here it is named.
    search=(env -u LD_LIBRARY_PATH)
    [ -n "$expected_runpath" ] || search=(env LD_LIBRARY_PATH="$libdir")
    for case in "listing.txt 0 x" "clean_run.txt 0"; do
        read -r golden status arguments <<<"$case"
        # shellcheck disable=SC2086
        (cd / && "${search[@]}" "$source/tests/program/expect_output.sh" \
            "$source/tests/golden/$golden" "$status" "${run[@]}" "$bindir/blowfish-selftest" $arguments)
    done

    # The man page names the libdir it was installed to.
    man_page=$prefix/share/man/man1/blowfish-selftest.1
    if [ "$mode" = absolute ]; then
        man_libdir=".ds libdir $libdir"
    else
        man_libdir=".ds libdir \\fIprefix\\fP/${libdir#"$prefix"/}"
    fi
    grep -qxF "$man_libdir" "$man_page" || { echo "the man page does not name the libdir ($man_libdir)"; exit 1; }
fi

# The library installs its licence and its version in the header.
cmp "$source/LICENSE" "$prefix/share/doc/kestrel32/LICENSE"
header=$(find "$work" -path '*/include/kestrel32/blowfish.h' ! -path "$work/build/*")
grep -q '^#define KESTREL32_VERSION_STRING "' "$header" ||
    { echo "the installed header carries no version"; exit 1; }
# Prints the BF_ functions a consumer PROGRAM imports or exports, and the libraries it needs.
dynamic_use() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(libkestrel32.*\)\]$/needs \1/p'
    readelf --dyn-syms -W "$1" | awk '$8 ~ /^BF_/ {print ($7 == "UND" ? "imports " : "exports ") $8}'
}
# Runs a consumer: a shared library is found on LD_LIBRARY_PATH, a static one needs nothing.
# Linked statically, the program neither needs the library nor re-exports its functions.
consume() {
    if [ "$linkage" = static ]; then
        use=$(dynamic_use "$1")
        [ -z "$use" ] || { echo "$(basename "$1") linked statically but $use"; exit 1; }
        [ "$(env -u LD_LIBRARY_PATH "${run[@]}" "$1")" = "$expected" ]
    else
        [ "$(LD_LIBRARY_PATH="$libdir" "${run[@]}" "$1")" = "$expected" ]
    fi
}

if grep -r INTERFACE_COMPILE_FEATURES "$libdir/cmake/kestrel32"; then
    echo "the installed package passes a language standard on to its consumers"
    exit 1
fi

expected=61F9C3802281B096
# Found by its prefix; a libdir of lib64 is searched only on systems that use it, so there
# the consumer is pointed at the package itself. A cross build's package search stays inside
# the target's root folder; a staging prefix, the host's copy of a tree for the target, is
# searched as it is.
if [ "$mode" = absolute ] || [ "$(basename "$libdir")" = lib64 ]; then
    found_by=-Dkestrel32_DIR="$libdir/cmake/kestrel32"
elif [ -n "$toolchain" ]; then
    found_by=-DCMAKE_STAGING_PREFIX="$prefix"
else
    found_by=-DCMAKE_PREFIX_PATH="$prefix"
fi
cmake -S "$source/tests/packaging/consumer" -B "$work/consumer" "${configure[@]}" "$found_by" >/dev/null
cmake --build "$work/consumer" >/dev/null
consume "$work/consumer/consumer"
consume "$work/consumer/consumer_cxx17"

pc_dir=$libdir/pkgconfig
pc() {
    PKG_CONFIG_PATH="$pc_dir" pkg-config "$@" kestrel32
}
# pkg-config's values and flags hold a path's spaces escaped, for a shell that evaluates them;
# read without -r splits the flags as that shell would.
escaped() {
    printf '%s' "${1// /\\ }"
}
pc_split() {
    # shellcheck disable=SC2162 # the backslashes escape spaces in paths
    read -a pc_flags <<<"$(pc "$@")"
}
grep -qxF "prefix=$(escaped "$prefix")" "$pc_dir/kestrel32.pc" ||
    { echo "the .pc file does not name its prefix literally"; exit 1; }
[ "$(pc --variable=libdir)" = "$(escaped "$libdir")" ]
[ "$(pc --variable=includedir)" = "$(escaped "$(dirname "$(dirname "$header")")")" ]
# Installed in the system directories, it adds no -I or -L of them.
expected_flags=-lkestrel32
if [ "$linkage" = static ]; then
    expected_flags="-DKESTREL32_STATIC -lkestrel32"
fi
flags=$(PKG_CONFIG_SYSTEM_INCLUDE_PATH="$(dirname "$(dirname "$header")")" \
    PKG_CONFIG_SYSTEM_LIBRARY_PATH="$libdir" pc --cflags --libs | xargs)
[ "$flags" = "$expected_flags" ] ||
    { echo "pkg-config for the system directories: $flags, expected $expected_flags"; exit 1; }
# The header stays C89 for its consumers, with the flags pkg-config gives them.
pc_split --static --cflags
"${CC:-cc}" -std=c89 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
    "$source/tests/packaging/consumer/header_c89.c" "${pc_flags[@]}"
pc_split --static --cflags --libs
"${CC:-cc}" -o "$work/consumer-pc" "$source/tests/packaging/consumer/consumer.c" "${pc_flags[@]}"
consume "$work/consumer-pc"

# A prefix holding a space is escaped in the .pc file, so a shell that evaluates pkg-config's
# output gets whole paths.
if [ "$mode" = relative ]; then
    spaced="$work/with space"
    cmake --install "$build" --prefix "$spaced" >/dev/null
    spaced_pc_dir=$spaced/${pc_dir#"$prefix"/}
    grep -qxF "prefix=$(escaped "$spaced")" "$spaced_pc_dir/kestrel32.pc" ||
        { echo "the .pc file does not escape the space in its prefix"; exit 1; }
    flags=$(PKG_CONFIG_PATH="$spaced_pc_dir" pkg-config --cflags --libs kestrel32)
    eval "\"\${CC:-cc}\" -o \"\$work/consumer-spaced\" \"\$source/tests/packaging/consumer/consumer.c\" $flags"
    [ "$(LD_LIBRARY_PATH="$spaced/${libdir#"$prefix"/}" "${run[@]}" "$work/consumer-spaced")" = "$expected" ]
fi

# KESTREL_PC_RELOCATABLE writes the prefix relative to the file's folder instead: the tree,
# moved after installing, still describes itself. An absolute libdir stays as it is given.
relocatable_libdir=
for argument in "${relocatable_configure[@]}"; do
    case $argument in
        -DCMAKE_INSTALL_LIBDIR=*) relocatable_libdir=${argument#*=} ;;
    esac
done
if [ "$mode" = relative ] && [ "${relocatable_libdir:0:1}" = / ]; then
    echo "no relocatable pkg-config file checked: the libdir $relocatable_libdir is absolute"
elif [ "$mode" = relative ]; then
    cmake -S "$source" -B "$work/relocatable" "${configure[@]}" "${relocatable_configure[@]}" \
        -DKESTREL_BUILD_TESTING=OFF -DKESTREL_PC_RELOCATABLE=ON >/dev/null
    cp -r "$prefix" "$work/moved"
    moved_pc_dir=$work/moved/${pc_dir#"$prefix"/}
    cp "$work/relocatable/pkgconfig/kestrel32.pc.in" "$moved_pc_dir/kestrel32.pc"
    # shellcheck disable=SC2016 # the file's own ${pcfiledir}, written out, not expanded here
    grep -q '^prefix=${pcfiledir}/' "$moved_pc_dir/kestrel32.pc" ||
        { echo "the relocatable .pc file's prefix is not relative to its folder"; exit 1; }
    moved_libdir=$(PKG_CONFIG_PATH="$moved_pc_dir" pkg-config --variable=libdir kestrel32)
    moved_libdir=${moved_libdir//\\ / }
    [ "$(realpath "$moved_libdir")" = "$work/moved/${libdir#"$prefix"/}" ] ||
        { echo "the moved tree's libdir: $moved_libdir"; exit 1; }
    case $moved_libdir in
        *//*) echo "the moved tree's libdir holds an empty folder name: $moved_libdir"; exit 1 ;;
    esac
fi

if [ "$mode" = relative ]; then
    # A relative prefix is taken from the current folder, in the .pc file too.
    (cd "$work" && cmake --install "$build" --prefix relative/prefix >/dev/null)
    grep -qxF "prefix=$(escaped "$work/relative/prefix")" "$work/relative/prefix/${pc_dir#"$prefix"/}/kestrel32.pc" ||
        { echo "the .pc file of a relative prefix does not name it in full"; exit 1; }

    # Runtime holds what a program using the library needs: the library under its soname and
    # the licence. Selftest holds the program and its man page, Development what building
    # against the library needs. Together they are the whole install, each file in one of them.
    components=(Runtime Selftest Development)
    component_files=()
    for component in "${components[@]}"; do
        component_files+=("$work/$component.files")
        mkdir -p "$work/$component"
        cmake --install "$build" --prefix "$work/$component" --component "$component" >/dev/null
        (cd "$work/$component" && find . \( -type f -o -type l \) | sort) >"$work/$component.files"
    done
    (cd "$prefix" && find . \( -type f -o -type l \) | sort) >"$work/all.files"
    if ! sort "${component_files[@]}" | cmp -s - "$work/all.files"; then
        echo "the components' files and the whole install's differ:"
        sort "${component_files[@]}" | diff - "$work/all.files"
        exit 1
    fi
    declare -A belongs=(
        [Runtime]='^\./(.*/libkestrel32\.so\.[0-9.]+|share/doc/kestrel32/LICENSE)$'
        [Selftest]='^\./(bin/blowfish-selftest|share/man/man1/blowfish-selftest\.1)$'
        [Development]='^\./(include/|.*/pkgconfig/|.*/cmake/kestrel32/|.*\.a$|.*\.so$)')
    for component in "${components[@]}"; do
        if grep -vE "${belongs[$component]}" "$work/$component.files"; then
            echo "in the $component component, which is for ${belongs[$component]}"
            exit 1
        fi
    done
    [ "$(grep -c . "$work/Selftest.files")" = 2 ] || { echo "Selftest lacks the program or its page"; exit 1; }

    # Installing read the build tree and wrote into the prefixes alone.
    build_tree_files >"$work/build-after"
    if ! cmp -s "$work/build-before" "$work/build-after"; then
        echo "installing changed the build tree:"
        diff "$work/build-before" "$work/build-after" | head -20
        exit 1
    fi
fi
echo "installed tree works ($mode install directories)"
