#!/usr/bin/env bash
# Runs a command inside a Debian 13 root file system with this clone at /src, making the root
# first with mmdebstrap from the mirror this machine's apt sources already name.
#
#   scripts/debian-root.sh [command ...]     (no command: an interactive shell)
#
# The root is kept outside the clone (SONALTO_DEBIAN_ROOT, /var/cache/sonalto/debian-13 unless
# set), so reruns start in seconds; it is made again when scripts/setup.sh (the package lists)
# or the mirror changes. Builds made inside it go to /build in the root. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
clone=$PWD

case "${1:-}" in
  -h | --help)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac

suite=trixie
root=${SONALTO_DEBIAN_ROOT:-/var/cache/sonalto/debian-13}

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/debian-root.sh needs root (mmdebstrap, chroot and mounts): run it with sudo." >&2
  exit 1
fi
command -v mmdebstrap >/dev/null || {
  echo "scripts/debian-root.sh needs mmdebstrap: apt-get install mmdebstrap" >&2
  exit 1
}

# "URI suite" for every deb line of the machine's apt sources, one-line and deb822 alike.
apt_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++;
      if ($2 ~ /^\[/) i++; print $i, $(i + 1) }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && awk 'BEGIN { RS = "" } {
      types = uris = suites = ""
      n = split($0, lines, "\n")
      for (l = 1; l <= n; l++) {
        if (lines[l] ~ /^#/) continue
        if (lines[l] ~ /^Types:/) types = substr(lines[l], 7)
        if (lines[l] ~ /^URIs:/) uris = substr(lines[l], 6)
        if (lines[l] ~ /^Suites:/) suites = substr(lines[l], 8)
      }
      if (types !~ /(^| )deb( |$)/) next
      nu = split(uris, u, " "); ns = split(suites, s, " ")
      for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a], s[b]
    }' "$file"
  done
}

# The mirror that serves the machine's own release, and the one that serves its security
# updates: the same archives serve Debian 13.
host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt_sources | awk -v s="$host_codename" '$2 == s { print $1; exit }')
security=$(apt_sources | awk -v s="$host_codename-security" '$2 == s { print $1; exit }')
if [ -z "$mirror" ]; then
  echo "No Debian mirror for '$host_codename' in this machine's apt sources." >&2
  exit 1
fi

# The root is valid while the package lists and the way it is made are the same.
sources=("deb $mirror $suite main" "deb $mirror $suite-updates main")
[ -z "$security" ] || sources+=("deb $security $suite-security main")
stamp=$( (cat scripts/setup.sh; printf '%s\n' "${sources[@]}") | sha256sum | cut -d' ' -f1)
if [ "$(cat "$root/.sonalto-stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "== making a Debian 13 root in $root from $mirror"
  started=$SECONDS
  mkdir -p "$(dirname "$root")"
  rm -rf "$root.new"
  mmdebstrap --quiet --variant=apt --include=ca-certificates \
    --customize-hook='copy-in scripts/setup.sh /tmp' \
    --customize-hook='chroot "$1" bash /tmp/setup.sh --with-tests' \
    --customize-hook='chroot "$1" apt-get clean' \
    "$suite" "$root.new" "${sources[@]}"
  echo "$stamp" >"$root.new/.sonalto-stamp"
  rm -rf "$root"
  mv "$root.new" "$root"
  echo "== Debian 13 root made in $((SECONDS - started)) s"
else
  echo "== Debian 13 root kept from before, in $root" >&2
fi

[ $# -gt 0 ] || set -- bash -l
# The mounts live in a mount namespace of their own and go with it.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/src" "$root/build"
exec unshare --mount --propagation private -- /bin/bash -c '
  set -e
  root=$1 clone=$2
  shift 2
  # A mount point of its own, so that the tests can make their mounts private inside it.
  mount --bind "$root" "$root"
  mount --rbind /proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --bind "$clone" "$root/src"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /src && exec \"\$@\"" bash "$@"
' bash "$root" "$clone" "$@"
