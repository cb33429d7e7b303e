#!/usr/bin/env bash
# Runs one Windows program under Wine, as CTest and test discovery do; `--prepare` only starts
# Wine (and makes its prefix when there is none yet), which the build and the test run do first.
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
# The first start of a new prefix (wineboot's set-up and the services it leaves running) happens
# once, under a lock, with every stream on /dev/null: started from a test's discovery, those
# services inherit CTest's pipe, and the discovery waits on it until it times out.
prepare() {
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tolvane-ready" ]; then
      # The server and services outlive this step: they must not keep the lock.
      wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
      wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
      touch "$WINEPREFIX/.tolvane-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}
if [ "${1:-}" = --prepare ]; then
  [ -f "$WINEPREFIX/.tolvane-ready" ] || prepare
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1
  exit 0
fi
[ -f "$WINEPREFIX/.tolvane-ready" ] || prepare
wineserver -p </dev/null >/dev/null 2>&1 || true
exec wine "$@"
