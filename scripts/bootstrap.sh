#!/usr/bin/env bash
# Installs, when missing, every Debian package that the build, the tests, the benchmarks and the
# fuzz targets need. Safe to run again: it does nothing when everything is there.
#   bash scripts/bootstrap.sh [package] [docs]
#   bash scripts/bootstrap.sh windows
# also installs what `make package` (the Debian tools and lintian) or `make docs` (Doxygen) needs.
set -euo pipefail

# `bootstrap.sh windows`: this, then what the 32-bit Windows cross build and Wine need.
if [ "${1:-}" = windows ]; then
  bash "$0"
  exec bash "$(dirname "$0")/bootstrap-windows.sh"
fi

packages=(
  cmake ninja-build g++ make pkg-config
  clang libclang-rt-14-dev clang-format
  libxerces-c-dev libboost-filesystem-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libspdlog-dev libfmt-dev libinih-dev libboost-dev
  psmisc babeltrace2 man-db groff-base
  libstb-dev liblttng-ust-dev lttng-tools python3
  nlohmann-json3-dev
)
for extra in "$@"; do
  case $extra in
    package) packages+=(dpkg-dev file binutils lintian) ;;
    docs) packages+=(doxygen) ;;
    *) echo "bootstrap: unknown group $extra (package, docs)" >&2 && exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
