#!/usr/bin/env bash
# A Windows host of our own, as a host team builds it: the build installed into a scratch prefix,
# the host compiled with the same toolchain against the installed headers and import libraries
# only, the DLLs it ships copied beside it, and run under Wine on the sample command document.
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
# Boost's and the XML parser's headers are the host's own dependencies, as on POSIX.
i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror \
  -I"$prefix/include" -I"$prefix/include/tolvane/platform" -isystem "$deps/include" \
  "$source/examples/windows_host/host.cpp" -o "$scratch/host/windows_host.exe" \
  -L"$prefix/lib" -ltolvane -lhalvek
cp "$prefix"/bin/*.dll "$scratch/host/"
output=$(bash "$source/scripts/wine-run.sh" "$scratch/host/windows_host.exe" \
  "$source/tools/tolvane/samples/commands.xml" | tr -d '\r')
printf '%s\n' "$output"
grep -q '^command SetTimeout$' <<<"$output"
grep -qE '^[0-9]+ commands distributed$' <<<"$output"
grep -qx 'instance mutex KorvilDLL.InstID.windows_host_[0-9][0-9]' <<<"$output"
echo "host built against the installed package ran under Wine"
