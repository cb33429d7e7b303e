#!/usr/bin/env bash
# Installs the build into a scratch prefix, then configures, builds and runs the consumer project,
# told only where the package lies, as a user would be: the libraries find each other.
set -euo pipefail
unset LD_LIBRARY_PATH
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$source" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/consumer"
