#!/usr/bin/env bash
# make package: builds the install tree with Debian's hardening flags in build/package (prefix
# /usr), makes the Debian packages with CPack into build/package/debs and runs lintian on them,
# which must report no error.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
if [ ! -f "$build/CMakeCache.txt" ]; then
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" cmake --preset package >/dev/null
else
  cmake --preset package >/dev/null
fi
cmake --build --preset package -j "${JOBS:-8}"
rm -rf "$build/debs"
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls "$build"/debs/*.deb
# Errors fail the build; warnings and notes are shown.
lintian --fail-on error "$build"/debs/*.deb
echo "lintian: no error"
