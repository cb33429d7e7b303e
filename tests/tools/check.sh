# The checks of the command-line tests: `check <description> <condition...>` runs the condition,
# prints "ok" or "FAIL" with the description and counts the failures; a script ends with
# `[ $failures -eq 0 ]`. Sourced by each script.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
