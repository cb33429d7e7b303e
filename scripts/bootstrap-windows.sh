#!/usr/bin/env bash
# Everything the 32-bit Windows cross build and its tests under Wine need, on Debian 12: the
# mingw-w64 toolchain, Wine, and Xerces-C, Boost.Filesystem/System and GoogleTest built for
# i686-w64-mingw32 into a cache folder. Safe to run again: each step is skipped when its result
# is already there, so a second run costs a few dpkg queries.
#
# The cache folder is $TOLVANE_WINDOWS_DEPS, else ${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/windows-i686
# (cmake/mingw-i686.cmake looks in the same place). JOBS sets the build's parallelism.
# `bootstrap-windows.sh bench` also builds Google Benchmark, for `make bench-windows`.
set -euo pipefail

host=i686-w64-mingw32
deps=${TOLVANE_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/windows-i686}
jobs=${JOBS:-8}
xerces_version=3.2.4
boost_version=1.74

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# --- Debian packages -------------------------------------------------------------------------
updated=
apt_update() { [ -n "$updated" ] || { $SUDO apt-get update -qq; updated=1; }; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "bootstrap-windows: adding the i386 architecture (for wine32)"
  $SUDO dpkg --add-architecture i386
  updated=
  apt_update
fi

# Source packages come from the same archive as the binary ones: a deb-src twin of each entry.
src_list=/etc/apt/sources.list.d/tolvane-deb-src.sources
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "bootstrap-windows: adding deb-src entries ($src_list)"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee "$src_list" >/dev/null
  else
    grep -hE '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/tolvane-deb-src.list >/dev/null
  fi
  updated=
fi

# mingw-w64-tools: the cross pkg-config (i686-w64-mingw32-pkg-config) that hosts use with the
# install's pkg-config files.
packages=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32 googletest dpkg-dev
          libboost1.74-dev cmake ninja-build mingw-w64-tools)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap-windows: installing ${missing[*]}"
  apt_update
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=$host-gcc-posix
CXX=$host-g++-posix
mkdir -p "$deps/src" "$deps/stamps"

# --- Xerces-C, as a DLL ------------------------------------------------------------------------
xerces_stamp=$deps/stamps/xerces-c-$xerces_version
if [ ! -f "$xerces_stamp" ]; then
  echo "bootstrap-windows: building Xerces-C $xerces_version for $host"
  start=$SECONDS
  work=$deps/src/xerces-c
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source --download-only -qq "xerces-c=$xerces_version*" >/dev/null 2>&1 ||
                 apt-get source --download-only -qq xerces-c >/dev/null)
  tarball=$(ls "$work"/xerces-c_*.orig.tar.* | head -n1)
  tar -xf "$tarball" -C "$work"
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'xerces-c*' | head -n1)
  cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX \
    -DCMAKE_RC_COMPILER=$host-windres -DCMAKE_FIND_ROOT_PATH=/usr/$host \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=ON \
    -Dtranscoder=windows -Dnetwork=OFF -Dthreads=ON -Dmutex-manager=windows \
    -Dmessage-loader=inmemory -Dxmlch-type=char16_t >"$work/configure.log"
  # The library alone: its own tests and samples are not for this platform's header names.
  cmake --build "$work/build" -j"$jobs" --target xerces-c >"$work/build.log"
  cmake -DCMAKE_INSTALL_PREFIX="$deps" -P "$work/build/src/cmake_install.cmake" >"$work/install.log"
  rm -rf "$work"
  echo "bootstrap-windows: Xerces-C built in $((SECONDS - start)) s"
  touch "$xerces_stamp"
fi

# Its pkg-config file, which halvek's requires (written here: only the library's own install step
# is run above).
xerces_pc=$deps/lib/pkgconfig/xerces-c.pc
if [ ! -f "$xerces_pc" ]; then
  mkdir -p "$(dirname "$xerces_pc")"
  cat >"$xerces_pc" <<PC
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: Xerces-C++
Description: Validating XML parser library for C++
Version: $xerces_version
Libs: -L\${libdir} -lxerces-c
Cflags: -I\${includedir}
PC
fi

# --- Boost.Filesystem and Boost.System -----------------------------------------------------------
# The headers of libboost1.74-dev are the source package's; only the compiled parts are built
# here, as static libraries named as FindBoost looks for them.
boost_stamp=$deps/stamps/boost-$boost_version
if [ ! -f "$boost_stamp" ]; then
  echo "bootstrap-windows: building Boost.Filesystem/System $boost_version for $host"
  start=$SECONDS
  work=$deps/src/boost
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source --download-only -qq "boost$boost_version" >/dev/null)
  tarball=$(ls "$work"/boost${boost_version}_*.orig.tar.* | head -n1)
  tar -xf "$tarball" -C "$work" --wildcards '*/libs/filesystem/src/*' '*/libs/system/src/*'
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
  # Never the build machine's /usr/include itself: its C library headers would win over mingw's.
  mkdir -p "$deps/include"
  ln -sfn /usr/include/boost "$deps/include/boost"
  flags=(-std=c++17 -O2 -DNDEBUG -DBOOST_ALL_NO_LIB -DBOOST_FILESYSTEM_STATIC_LINK=1
         -DBOOST_SYSTEM_STATIC_LINK=1 -I"$deps/include")
  objs=()
  pids=()
  for f in "$srcdir"/libs/filesystem/src/*.cpp; do
    o=$work/fs-$(basename "$f" .cpp).o
    $CXX "${flags[@]}" -I"$srcdir/libs/filesystem/src" -c "$f" -o "$o" &
    pids+=($!)
    objs+=("$o")
  done
  $CXX "${flags[@]}" -c "$srcdir/libs/system/src/error_code.cpp" -o "$work/system-error_code.o" &
  pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid"; done  # each one, so that a failed compile stops here
  mkdir -p "$deps/lib"
  rm -f "$deps/lib/libboost_filesystem.a" "$deps/lib/libboost_system.a"
  $host-ar rcs "$deps/lib/libboost_filesystem.a" "${objs[@]}"
  $host-ar rcs "$deps/lib/libboost_system.a" "$work/system-error_code.o"
  rm -rf "$work"
  echo "bootstrap-windows: Boost built in $((SECONDS - start)) s"
  touch "$boost_stamp"
fi

# --- GoogleTest and GoogleMock -------------------------------------------------------------------
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_stamp=$deps/stamps/googletest-$gtest_version
if [ ! -f "$gtest_stamp" ]; then
  echo "bootstrap-windows: building GoogleTest $gtest_version for $host"
  start=$SECONDS
  work=$deps/src/googletest
  rm -rf "$work"
  cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX \
    -DCMAKE_FIND_ROOT_PATH=/usr/$host -DCMAKE_INSTALL_PREFIX="$deps" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >"$deps/src/googletest-configure.log"
  cmake --build "$work" -j"$jobs" >"$deps/src/googletest-build.log"
  cmake --install "$work" >/dev/null
  rm -rf "$work"
  echo "bootstrap-windows: GoogleTest built in $((SECONDS - start)) s"
  touch "$gtest_stamp"
fi

# --- Google Benchmark, for the benchmarks only ---------------------------------------------------
if [ "${1:-}" = bench ]; then
  benchmark_stamp=$deps/stamps/benchmark
  if [ ! -f "$benchmark_stamp" ]; then
    echo "bootstrap-windows: building Google Benchmark for $host"
    start=$SECONDS
    work=$deps/src/benchmark
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get source --download-only -qq benchmark >/dev/null)
    tarball=$(ls "$work"/benchmark_*.orig.tar.* | head -n1)
    tar -xf "$tarball" -C "$work"
    srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
    cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX \
      -DCMAKE_FIND_ROOT_PATH=/usr/$host -DCMAKE_INSTALL_PREFIX="$deps" \
      -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
      -DBENCHMARK_ENABLE_WERROR=OFF -DBUILD_SHARED_LIBS=OFF >"$work/configure.log"
    cmake --build "$work/build" -j"$jobs" >"$work/build.log"
    cmake --install "$work/build" >/dev/null
    rm -rf "$work"
    echo "bootstrap-windows: Google Benchmark built in $((SECONDS - start)) s"
    touch "$benchmark_stamp"
  fi
  # {fmt} for the trace points' floor and spdlog as their peer, both header-only: the headers of
  # libfmt-dev and libspdlog-dev, as Boost's are.
  for p in libfmt-dev libspdlog-dev; do
    if ! dpkg -s "$p" >/dev/null 2>&1; then apt_update; $SUDO apt-get install -y -qq "$p" >/dev/null; fi
  done
  mkdir -p "$deps/include"
  ln -sfn /usr/include/fmt "$deps/include/fmt"
  ln -sfn /usr/include/spdlog "$deps/include/spdlog"
fi
