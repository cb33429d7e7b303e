#!/usr/bin/env bash
# A shared library exports its interface and nothing else: every defined dynamic symbol, once
# demangled, must be a member, a virtual table or type information of a class whose name matches
# the prefix pattern, or (for a C interface) a function or object whose name does.
# Usage: check_exports.sh <library> <prefix pattern, e.g. 'CVC|IVC'>
set -euo pipefail
library=$1
prefixes=$2
case $library in
  # A DLL's export table, from its PE headers.
  *.dll) symbols=$(i686-w64-mingw32-objdump -p "$library" |
                   awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0}
                        on {print $NF}' | c++filt) ;;
  *) symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | c++filt) ;;
esac
[ -n "$symbols" ] || { echo "no exported symbols in $library"; exit 1; }
strays=$(printf '%s\n' "$symbols" |
  grep -v -E "^((vtable|typeinfo|typeinfo name) for |(non-)?virtual thunk to )?($prefixes)[A-Za-z0-9_]*(<[^>]*>)?(::|\$)" || true)
if [ -n "$strays" ]; then
  echo "symbols exported by $(basename "$library") besides its interface ($prefixes):"
  printf '%s\n' "$strays"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) symbols, all of the interface ($prefixes)"
