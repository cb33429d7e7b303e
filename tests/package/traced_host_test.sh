#!/usr/bin/env bash
# A host traced as its team would trace it, from a fresh install and nothing else: the example
# host (which links the library alone and knows nothing of tracing) run under the installed
# attach library by LD_PRELOAD and by `tolvane trace run`, and a host that links the attach
# library through pkg-config and attaches by itself.
set -uo pipefail
unset LD_LIBRARY_PATH LIBRARY_PATH LD_PRELOAD TOLVANE_TRACE
build=$1
source=$2
scratch=$(mktemp -d)
buffers=()
cleanup() {
  for b in "${buffers[@]}"; do "$prefix/bin/tolvane" trace remove "$b" >/dev/null 2>&1; done
  rm -rf "$scratch"
}
trap cleanup EXIT
source "$(dirname "$0")/../tools/check.sh"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL install"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libtolvane.so | head -1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
tolvane=$prefix/bin/tolvane
samples=$prefix/share/tolvane/samples
# Buffers of this run only: other runs of the suite share /dev/shm.
tag=host-$$-$RANDOM

check "korvil-attach.pc is installed" test -f "$libdir/pkgconfig/korvil-attach.pc"
check "and links the attach library" grep -q -- "-lkorvil_attach" \
  <<<"$(pkg-config --libs korvil-attach)"
check "the attach library is installed" test -e "$libdir/libkorvil_attach.so"

cp -r "$source/examples/host" "$scratch/host"
make -s -C "$scratch/host" >"$scratch/make.log" 2>&1
host=$scratch/host/tolvane_example_host
check "the example host builds with pkg-config" test -x "$host"
check "it does not link the attach library" test -z "$(ldd "$host" | grep korvil_attach)"

# A host whose trace shows: its own point and the library's.
shows_host() {  # buffer
  "$tolvane" trace show "$1" >"$scratch/show.out" 2>&1 &&
    grep -q "tolvane_example_host.* INF host .*14 commands distributed" "$scratch/show.out" &&
    grep -q "tolvane_example_host.* tolvane .*Distribute command" "$scratch/show.out"
}

buffer=$tag-preload
buffers+=("$buffer")
# As the README says it: the library found through pkg-config.
TOLVANE_TRACE=$buffer LD_PRELOAD="$(pkg-config --variable=libdir korvil-attach)/libkorvil_attach.so" \
  "$host" "$samples/NCUConfig.ini" "$samples/commands.xml" >"$scratch/host.out" 2>&1
check "the preloaded host runs" test $? -eq 0
check "and writes its trace into the buffer" shows_host "$buffer"

buffer=$tag-run
buffers+=("$buffer")
"$tolvane" trace run "$buffer" --level host=9 -- "$host" "$samples/NCUConfig.ini" \
  "$samples/commands.xml" >"$scratch/host.out" 2>&1
check "trace run runs the host" test $? -eq 0
check "and its trace is in the buffer" shows_host "$buffer"
"$tolvane" trace levels "$buffer" >"$scratch/levels.out"
check "with the level it was given" grep -qx "host	9	.*" "$scratch/levels.out"
"$tolvane" trace run "$tag-status" -- sh -c 'exit 7' >/dev/null 2>&1
check "trace run answers the command's status" test $? -eq 7
buffers+=("$tag-status")
"$tolvane" trace run "$tag-status" -- sh -c 'kill -TERM $$' >/dev/null 2>&1
check "and 128 + the signal that killed it" test $? -eq 143

# A host that attaches by itself, linked through pkg-config.
cat >"$scratch/own.cpp" <<'CPP'
#include <iostream>

#include "korvil_attach/korvil_attach.h"

int main() {
  // Loaded with TOLVANE_TRACE set, the library has attached already.
  const bool attached = korvil_attach::AttachFromEnvironment();
  std::cout << (attached ? "attached" : korvil_attach::LastError()) << " slot "
            << korvil_attach::Shared().slot << "\n";
  return attached ? 0 : 1;
}
CPP
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$scratch/own.cpp" -o "$scratch/own" \
  $(pkg-config --cflags --libs korvil-attach) \
  -Wl,-rpath,"$(pkg-config --variable=libdir korvil-attach)" 2>"$scratch/own.log"
check "a host links the attach library through pkg-config" test -x "$scratch/own"
buffer=$tag-own
buffers+=("$buffer")
TOLVANE_TRACE=$buffer "$scratch/own" >"$scratch/own.out" 2>&1
check "and is attached when it starts" grep -q "^attached slot [1-9]" "$scratch/own.out"

mkdir -p "$scratch/own-cmake"
cp "$scratch/own.cpp" "$scratch/own-cmake/"
cat >"$scratch/own-cmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(own LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(tolvane CONFIG REQUIRED)
add_executable(own own.cpp)
target_link_libraries(own PRIVATE tolvane::korvil_attach)
CMAKE
cmake -S "$scratch/own-cmake" -B "$scratch/own-cmake/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/own-cmake.log" 2>&1 && cmake --build "$scratch/own-cmake/build" >>"$scratch/own-cmake.log" 2>&1
TOLVANE_TRACE=$buffer "$scratch/own-cmake/build/own" >"$scratch/own.out" 2>&1
check "and through find_package, as tolvane::korvil_attach" grep -q "^attached slot [1-9]" "$scratch/own.out"

[ $failures -eq 0 ] || { cat "$scratch/make.log" "$scratch/own.log" "$scratch/own-cmake.log" "$scratch/show.out" 2>/dev/null | tail -30; false; }
