#!/usr/bin/env bash
# Runs one Windows program under Wine, as CTest and test discovery do; `--prepare` only starts
# Wine (and makes its prefix when there is none yet), which the test run does first.
# - No crash debugger: with it, a process that crashed can exit 0 and pass its test; without it
#   a crash exits non-zero.
# - Wine's own messages off.
# - Wine's background server kept running (-p) and started detached from every stream: when it
#   inherits the caller's output pipe, CTest waits for that pipe to close and each test takes
#   seconds, or hangs.
# - A prefix of our own beside the cross build's dependencies, unless WINEPREFIX is set.
set -euo pipefail
deps=${TOLVANE_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/windows-i686}
export WINEPREFIX=${WINEPREFIX:-$deps/wine-prefix}
export WINEDLLOVERRIDES="winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEDEBUG=-all
export WINEARCH=win32
if [ "${1:-}" = --prepare ]; then
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1
  exit 0
fi
wineserver -p </dev/null >/dev/null 2>&1 || true
exec wine "$@"
