#!/usr/bin/env bash
# The Debian packages as a user meets them: together they hold everything the install rules
# install, and installed with `apt-get install ./*.deb` the program, its manual page and its
# completion work, and the example host builds against them (CMake package and pkg-config) and
# runs, with no library path set.
#
# The installation happens on this machine, in a throwaway root: in a private mount namespace an
# overlay whose lower layer is / and whose upper layer is a tmpfs, with /proc, /sys and /dev bound
# in and a tmpfs on /tmp. apt-get and dpkg run chrooted there as they would on the machine itself
# (its package database, its libraries, its compilers), every change lands in the tmpfs, and it
# all goes when the namespace's last process ends. Nothing is downloaded: the packages' own
# dependencies are those the build needs, which the machine has.
#   deb_install_test.sh DEB_FOLDER SOURCE_FOLDER
set -uo pipefail
debs=$(realpath "$1")
source=$(realpath "$2")
build=$(dirname "$debs")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$source/tests/tools/check.sh"

mapfile -t packages < <(ls "$debs"/*.deb)
check "three packages were made" test ${#packages[@]} -eq 3

# Every file the install rules install is in one of the packages (a rule without a component
# would be left out), and the packages hold nothing else but their documentation.
DESTDIR=$scratch/full cmake --install "$build" >/dev/null
(cd "$scratch/full" && find . ! -type d | sed 's|^\./|/|' | sort) >"$scratch/installed"
for deb in "${packages[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar t; done |
  grep -v '/$' | sed 's|^\./|/|' | grep -v '^/usr/share/doc/' | sort >"$scratch/packaged"
check "the packages hold every installed file and no other" \
  cmp -s "$scratch/installed" "$scratch/packaged"
diff "$scratch/installed" "$scratch/packaged" | head -20

# The steps inside the throwaway root; each prints "ok NAME" or "FAIL NAME".
mkdir -p "$scratch/payload"
cp "${packages[@]}" "$scratch/payload/"
cp -r "$source/examples/host" "$scratch/payload/host"
cat >"$scratch/payload/inside.sh" <<'INSIDE'
set -u
cd /payload
step() { local what=$1; shift; if "$@" >>/payload/log 2>&1; then echo "ok $what"; else echo "FAIL $what"; fi; }
step "apt-get installs the packages" \
  env DEBIAN_FRONTEND=noninteractive apt-get install -y /payload/*.deb
step "tolvane is on PATH" test "$(command -v tolvane)" = /usr/bin/tolvane
step "tolvane runs" bash -c 'tolvane --version | grep -qx "tolvane [0-9.]*"'
step "tolvane reads the installed sample" tolvane config /usr/share/tolvane/samples/NCUConfig.ini
step "tolvane finds the installed libraries" \
  bash -c 'ldd /usr/bin/tolvane | grep -q "libtolvane.so.0 => /[^ ]*lib/[^ ]*/libtolvane.so.0 "'
step "man finds the manual page" bash -c 'man -w tolvane | grep -q /usr/share/man/man1/tolvane.1'
step "the completion is installed" bash -c \
  'source /usr/share/bash-completion/completions/tolvane && complete -p tolvane | grep -q _tolvane'
step "the example host builds with find_package" bash -c \
  'cmake -S host -B host/build -G Ninja && cmake --build host/build'
step "the CMake-built host runs" bash -c \
  'host/build/tolvane_example_host /usr/share/tolvane/samples/NCUConfig.ini /usr/share/tolvane/samples/commands.xml >cmake.out'
step "it lists the configuration" grep -qx "semaphore 1 TalverosAxisLock" cmake.out
step "it distributes the commands" grep -qx "14 commands distributed" cmake.out
step "the example host builds with pkg-config" make -C host tolvane_example_host
step "the pkg-config-built host runs" bash -c \
  'host/tolvane_example_host /usr/share/tolvane/samples/NCUConfig.ini /usr/share/tolvane/samples/commands.xml >pc.out'
step "and distributes the commands" grep -qx "14 commands distributed" pc.out
step "apt-get removes the packages" \
  env DEBIAN_FRONTEND=noninteractive apt-get purge -y tolvane libtolvane-dev libtolvane0
step "nothing of them is left" bash -c \
  '! ls /usr/bin/tolvane /usr/lib/*/libtolvane* /usr/include/tolvane /usr/share/tolvane 2>/dev/null | grep -q .'
INSIDE

# shellcheck disable=SC2016
unshare --mount --propagation private -- bash -c '
  set -e
  scratch=$1
  mkdir -p "$scratch/layer" "$scratch/root"
  mount -t tmpfs -o size=2g,mode=0755 throwaway "$scratch/layer"
  mkdir "$scratch/layer/upper" "$scratch/layer/work"
  mount -t overlay throwaway -o lowerdir=/,upperdir="$scratch/layer/upper",workdir="$scratch/layer/work" \
    "$scratch/root"
  for folder in proc sys dev; do mount --rbind "/$folder" "$scratch/root/$folder"; done
  mount -t tmpfs -o mode=1777 throwaway "$scratch/root/tmp"
  mkdir "$scratch/root/payload"
  mount --bind "$scratch/payload" "$scratch/root/payload"
  exec chroot "$scratch/root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 bash /payload/inside.sh
' _ "$scratch" >"$scratch/steps" 2>"$scratch/namespace.err"
check "a throwaway root could be made (a private mount namespace with an overlay over /)" \
  test -s "$scratch/steps"
[ -s "$scratch/steps" ] || cat "$scratch/namespace.err"
while read -r verdict what; do
  check "$what" test "$verdict" = ok
done <"$scratch/steps"
check "the machine itself has no package installed" bash -c '! dpkg -s tolvane >/dev/null 2>&1'
[ $failures -eq 0 ] || { head -60 "$scratch/payload/log"; false; }
