#!/usr/bin/env bash
# The installed package as a host meets it: each public header compiles on its own, the
# pkg-config files and the CMake package agree on the version, the installed program runs, and
# the example host in examples/host builds both ways (find_package and pkg-config) and runs on the
# installed samples. As a user of a prefix of their own would: told where the package files lie
# (CMAKE_PREFIX_PATH, PKG_CONFIG_PATH), never where the libraries are.
set -uo pipefail
unset LD_LIBRARY_PATH LIBRARY_PATH
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/../tools/check.sh"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL install"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libtolvane.so | head -1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
version=$(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")

for library in tolvane halvek brunsel korvil korvil-attach; do
  check "$library.pc is installed" test -f "$libdir/pkgconfig/$library.pc"
  check "$library.pc gives version $version" test "$(pkg-config --modversion "$library")" = "$version"
done
first_include=$(pkg-config --cflags-only-I tolvane | awk '{print substr($1, 3)}')
check "pkg-config finds the installed headers" test -f "$first_include/tolvane/vcpathinfo.h"
check "tolvane.pc links the library" grep -q -- "-ltolvane" <<<"$(pkg-config --libs tolvane)"

# Each header alone, with nothing but what pkg-config gives.
export CFLAGS_ALL=$(pkg-config --cflags tolvane korvil korvil-attach) SCRATCH=$scratch
: >"$scratch/headers.failed"
(cd "$prefix/include" && find tolvane halvek brunsel korvil korvil_attach -name '*.h' | sort) >"$scratch/headers"
compile_alone() {  # the header's include line as the only line of a translation unit
  local include=${1#tolvane/platform/}
  # shellcheck disable=SC2086
  echo "#include \"$include\"" | c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -x c++ - \
    $CFLAGS_ALL 2>>"$SCRATCH/headers.err" || echo "$1" >>"$SCRATCH/headers.failed"
}
export -f compile_alone
xargs -P 4 -I{} bash -c 'compile_alone "$1"' _ {} <"$scratch/headers"
check "every public header compiles on its own ($(wc -l <"$scratch/headers") headers)" \
  test ! -s "$scratch/headers.failed"
[ -s "$scratch/headers.failed" ] && cat "$scratch/headers.failed" && head -20 "$scratch/headers.err"

"$prefix/bin/tolvane" --version >"$scratch/version.out" 2>&1
check "the installed program runs" grep -q "$version" "$scratch/version.out"
"$prefix/bin/tolvane" env "$prefix/share/tolvane/samples/config.xml" >/dev/null 2>&1
check "and reads a sample" test $? -eq 0
# What each installed object finds its libraries by.
for object in "$prefix/bin/tolvane" "$libdir"/lib*.so; do
  check "$(basename "$object") finds its libraries in the prefix" \
    test -z "$(ldd "$object" | grep 'not found')"
done

samples=$prefix/share/tolvane/samples
run_host() {
  "$1" "$samples/NCUConfig.ini" "$samples/commands.xml" >"$scratch/host.out" 2>&1
}

cp -r "$source/examples/host" "$scratch/host-cmake"
cmake -S "$scratch/host-cmake" -B "$scratch/host-cmake/build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 &&
  cmake --build "$scratch/host-cmake/build" >>"$scratch/cmake.log" 2>&1
check "the example host builds with find_package(tolvane CONFIG)" \
  test -x "$scratch/host-cmake/build/tolvane_example_host"
run_host "$scratch/host-cmake/build/tolvane_example_host"
check "the CMake-built host runs" test $? -eq 0
check "it lists the configuration" grep -qx "semaphore 1 TalverosAxisLock" "$scratch/host.out"
check "it distributes the commands" grep -qx "14 commands distributed" "$scratch/host.out"

cp -r "$source/examples/host" "$scratch/host-pc"
make -s -C "$scratch/host-pc" >"$scratch/make.log" 2>&1
check "the example host builds with pkg-config" test -x "$scratch/host-pc/tolvane_example_host"
run_host "$scratch/host-pc/tolvane_example_host"
check "the pkg-config-built host runs" test $? -eq 0
check "and distributes the commands" grep -qx "14 commands distributed" "$scratch/host.out"

# The version file keeps a host from a package of another major version.
mkdir -p "$scratch/newer"
cat >"$scratch/newer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(newer LANGUAGES CXX)
find_package(tolvane 99 CONFIG REQUIRED)
CMAKE
cmake -S "$scratch/newer" -B "$scratch/newer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null 2>&1
check "find_package refuses a version the package is not" test $? -ne 0

[ $failures -eq 0 ] || { cat "$scratch/cmake.log" "$scratch/make.log" 2>/dev/null | tail -20; false; }
