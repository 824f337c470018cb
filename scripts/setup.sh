#!/usr/bin/env bash
# Installs everything Sonalto needs to build, run and test on Debian 12, from Debian's archive.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsodium-dev libsecret-1-dev
  libgtest-dev libgmock-dev googletest nlohmann-json3-dev
  librsvg2-bin libglib2.0-dev-bin
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libxcb1-dev
)
# The engine only recommends gstreamer1.0-plugins-bad, yet without it AAC does not decode,
# Media Source Extensions turn Opus down (no opusparse) and every playback warns about a
# missing fakevideosink and WebVTT encoder.
run_packages=(
  glib-networking ca-certificates dbus dbus-daemon fonts-dejavu-core fonts-cantarell
  gstreamer1.0-plugins-bad
  libqt6webenginecore6-bin qt6-wayland
)
test_packages=(
  xvfb xauth openbox xdotool x11-utils imagemagick
  python3 python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-webkit2-4.1
  openssl iproute2 util-linux procps minisign
  desktop-file-utils appstream weston
  ffmpeg pulseaudio pulseaudio-utils
  haskell-gtk-sni-tray-utils haskell-status-notifier-item-utils
  clang-16 libclang-rt-16-dev
  playerctl libnss3-tools python3-cryptography gnome-keyring
)
# The benchmark's browser peer (bench/startup.py): Chromium, and certutil to make it trust the
# test CA.
bench_packages=(
  chromium libnss3-tools
)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=DEBIAN_FRONTEND "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
wanted=("${build_packages[@]}" "${run_packages[@]}")
for option in "$@"; do
  case "$option" in
    --with-tests) wanted+=("${test_packages[@]}") ;;
    --with-bench) wanted+=("${test_packages[@]}" "${bench_packages[@]}") ;;
    *) echo "usage: $0 [--with-tests] [--with-bench]" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
