#!/usr/bin/env bash
# Runs a command in a Debian 13 root file system, made once with mmdebstrap from the mirror this
# machine's apt sources already name, with everything scripts/setup.sh --with-bench installs.
# The source tree is bound at the same path inside, so one checkout serves both releases; build
# into a folder of its own there (build-debian13/), as the libraries differ.
#
#   sudo bench/debian-root.sh cmake --build build-debian13
#   sudo SONALTO_DEBIAN_ROOT=/var/cache/sonalto/my-root bench/debian-root.sh bash
set -euo pipefail

root=${SONALTO_DEBIAN_ROOT:-/var/cache/sonalto/debian-13-bench}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "debian-root.sh needs root (mmdebstrap, chroot)" >&2; exit 1; }

mirror() {
  # The first Debian archive (not the security one) the host's sources name.
  local uri
  uri=$(grep -hoE '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list.d/*.sources \
    /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | grep -v security | head -n1)
  [ -n "$uri" ] || { echo "no Debian mirror in /etc/apt/sources*" >&2; exit 1; }
  echo "$uri"
}

inside() {
  # A private mount namespace: the binds go when the command ends.
  unshare --mount --propagation private -- bash -c '
    set -e
    root=$1 src=$2; shift 2
    # The root a mount of its own: the end-to-end world makes its mounts private from "/".
    mount --bind "$root" "$root"
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t tmpfs tmpfs "$root/run"
    mkdir -p "$root$src" && mount --bind "$src" "$root$src"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$root" /usr/bin/env -C "$src" HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
  ' bash "$root" "$source_dir" "$@"
}

if [ ! -e "$root/.sonalto-base" ]; then
  uri=$(mirror)
  # Never over a folder this script did not make (another root, a half-made one to look at).
  if [ -e "$root" ] && [ -n "$(ls -A "$root")" ]; then
    echo "$root exists and is no root this script made; remove it or name another" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$root")"
  mmdebstrap --variant=apt --include=ca-certificates,sudo,python3 \
    trixie "$root" "deb $uri trixie main" "deb $uri trixie-updates main" \
    "deb ${uri%/debian}/debian-security trixie-security main"
  touch "$root/.sonalto-base"
fi
if [ ! -e "$root/.sonalto-bench-ready" ]; then
  # setup.sh of this tree picks the package names of the release it runs on.
  inside "$source_dir/scripts/setup.sh" --with-bench
  touch "$root/.sonalto-bench-ready"
fi
[ $# -gt 0 ] || exit 0
inside "$@"
