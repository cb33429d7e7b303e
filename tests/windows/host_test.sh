#!/usr/bin/env bash
# Windows hosts, as host teams build them: the build installed into a scratch prefix, a host of
# our own compiled with the same toolchain against the installed headers and import libraries
# only (found through the install's pkg-config files and the cross pkg-config), a host that
# attaches by itself through the attach step's pkg-config file, and the example host through the
# installed CMake package and through its Makefile; the DLLs they ship copied beside them, run
# under Wine on the samples.
# Usage: host_test.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
deps=${TOLVANE_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/windows-i686}
mkdir -p "$scratch/host"
# The XML parser's pkg-config file (and Boost's headers) are the host's own dependencies, as on
# POSIX: here, the cross build's dependency folder.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$deps/lib/pkgconfig
pkg_config=i686-w64-mingw32-pkg-config
for library in tolvane halvek brunsel korvil korvil-attach; do
  test "$($pkg_config --variable=bindir "$library")" -ef "$prefix/bin" ||
    { echo "$library.pc does not name the DLLs' folder"; exit 1; }
done
# shellcheck disable=SC2046
i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror \
  "$source/examples/windows_host/host.cpp" -o "$scratch/host/windows_host.exe" \
  $($pkg_config --cflags --libs tolvane)
cp "$prefix"/bin/*.dll "$scratch/host/"
output=$(bash "$source/scripts/wine-run.sh" "$scratch/host/windows_host.exe" \
  "$source/tools/tolvane/samples/commands.xml" | tr -d '\r')
printf '%s\n' "$output"
grep -q '^command SetTimeout$' <<<"$output"
grep -qE '^[0-9]+ commands distributed$' <<<"$output"
grep -qx 'instance mutex KorvilDLL.InstID.windows_host_[0-9][0-9]' <<<"$output"

# The same host linked with the installed attach library: it attaches from TOLVANE_TRACE before
# its main. A name that is no buffer name is refused there, said once on standard error, and the
# host runs on untraced.
i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror \
  -I"$prefix/include" -I"$prefix/include/tolvane/platform" -isystem "$deps/include" \
  "$source/examples/windows_host/host.cpp" -o "$scratch/host/traced_host.exe" \
  -L"$prefix/lib" -Wl,-u,_korvil_attach_on_load -lkorvil_attach -ltolvane -lhalvek -lkernel
output=$(TOLVANE_TRACE='no\name' bash "$source/scripts/wine-run.sh" "$scratch/host/traced_host.exe" \
  "$source/tools/tolvane/samples/commands.xml" 2>&1 | tr -d '\r')
grep -qx 'korvil_attach: TOLVANE_TRACE=no\\name: "no\\name" is no valid trace buffer name' \
  <<<"$output"
grep -qE '^[0-9]+ commands distributed$' <<<"$output"
# Its trace, read while the buffer is held: the document's text that is not ASCII arrives whole.
cp "$prefix/bin/tolvane.exe" "$source/tools/tolvane/samples/commands.xml" "$scratch/host/"
printf 'traced_host.exe commands.xml > NUL\r\ntolvane.exe trace show host-%s\r\n' $$ \
  >"$scratch/host/watch.bat"
output=$(cd "$scratch/host" && bash "$source/scripts/wine-run.sh" tolvane.exe trace run "host-$$" \
  -- cmd /c watch.bat 2>&1 | tr -d '\r')
grep -q 'host\[1\] .* Read command: UploadToolData (parameter=T1 Fräser ⌀6)$' <<<"$output"

# A host that attaches by itself (a buffer of its own), linked through pkg-config.
cat >"$scratch/host/own.cpp" <<'CPP'
#include <iostream>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"

KORVIL_MODULE("own_host");

int main() {
  if (!korvil_attach::Attach()) {
    std::cout << korvil_attach::LastError() << "\n";
    return 1;
  }
  KORVIL_TRACE(KORVIL_LEVEL_INF, "own host %d", 42);
  for (const auto& record : korvil_attach::ReadSince(korvil_attach::Mark{}))
    std::cout << record.text << "\n";
  return 0;
}
CPP
# shellcheck disable=SC2046
i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror "$scratch/host/own.cpp" \
  -o "$scratch/host/own.exe" $($pkg_config --cflags --libs korvil-attach)
output=$(bash "$source/scripts/wine-run.sh" "$scratch/host/own.exe" | tr -d '\r')
printf '%s\n' "$output"
grep -qx 'own host 42' <<<"$output"

# The example host of examples/host through the installed CMake package, as a CMake project of a
# host team builds it with the same toolchain file.
cmake -S "$source/examples/host" -B "$scratch/cmake-host" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
  -Dtolvane_DIR="$prefix/lib/cmake/tolvane" >/dev/null
cmake --build "$scratch/cmake-host" >/dev/null
cp "$prefix"/bin/*.dll "$scratch/cmake-host/"
output=$(bash "$source/scripts/wine-run.sh" "$scratch/cmake-host/tolvane_example_host.exe" \
  "$source/tools/tolvane/samples/NCUConfig.ini" "$source/tools/tolvane/samples/commands.xml" |
  tr -d '\r')
grep -qx 'shared memory 1 TalverosAxisData' <<<"$output"
grep -qE '^[0-9]+ commands distributed$' <<<"$output"

# The example host's Makefile, with the cross compiler and the cross pkg-config.
cp -r "$source/examples/host" "$scratch/make-host"
make -s -C "$scratch/make-host" CXX=i686-w64-mingw32-g++-posix PKG_CONFIG=$pkg_config \
  tolvane_example_host >/dev/null
cp "$prefix"/bin/*.dll "$scratch/make-host/"
output=$(bash "$source/scripts/wine-run.sh" "$scratch/make-host/tolvane_example_host.exe" \
  "$source/tools/tolvane/samples/NCUConfig.ini" "$source/tools/tolvane/samples/commands.xml" |
  tr -d '\r')
grep -qx 'shared memory 1 TalverosAxisData' <<<"$output"
echo "hosts built against the installed package ran under Wine"
