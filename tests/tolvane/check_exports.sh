#!/usr/bin/env bash
# The library's interface is its CVC/IVC classes: every defined dynamic symbol must be a member,
# a virtual table or type information of one of them.
set -euo pipefail
library=$1
symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | c++filt)
[ -n "$symbols" ] || { echo "no exported symbols in $library"; exit 1; }
strays=$(printf '%s\n' "$symbols" | grep -v -E '^((vtable|typeinfo|typeinfo name) for )?(CVC|IVC)[A-Za-z0-9_]*(::|$)' || true)
if [ -n "$strays" ]; then
  echo "symbols exported besides the CVC/IVC classes:"
  printf '%s\n' "$strays"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) symbols, all of CVC/IVC classes"
