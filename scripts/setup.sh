#!/usr/bin/env bash
# Installs everything Sonalto needs to build, run and test on Debian 12, from Debian's archive.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsodium-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest
  librsvg2-bin
)
run_packages=(
  glib-networking ca-certificates dbus dbus-daemon fonts-dejavu-core fonts-cantarell
)
test_packages=(
  xvfb xauth openbox xdotool x11-utils imagemagick
  python3 python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-webkit2-4.1
  openssl iproute2 util-linux procps minisign
  desktop-file-utils appstream weston
)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=DEBIAN_FRONTEND "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
wanted=("${build_packages[@]}" "${run_packages[@]}")
[ "${1:-}" = "--with-tests" ] && wanted+=("${test_packages[@]}")

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
