#!/usr/bin/env bash
# Installs everything Sonalto needs to build, run and test on Debian 12 or 13, from Debian's
# archive. Checks first: asks for root only when something is missing.
set -euo pipefail

# The names differ by release only where a release lacks one; clang 19 is in both.
release=$(. /etc/os-release && echo "${ID:-}-${VERSION_ID:-}")
case "$release" in
  debian-12 | debian-13) ;;
  *)
    echo "Sonalto's scripts know Debian 12 and 13; this is ${release:-an unknown system}." >&2
    exit 1
    ;;
esac

build_packages=(
  build-essential cmake ninja-build pkg-config clang-format-19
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
  clang-19 libclang-rt-19-dev
  file
  playerctl libnss3-tools python3-cryptography gnome-keyring
)
# On Debian 12 the tests run again in a Debian 13 root file system (scripts/debian-root.sh).
[ "$release" != debian-12 ] || test_packages+=(mmdebstrap)
# The benchmark's browser peer (bench/startup.py): Chromium, and certutil to make it trust the
# test CA.
bench_packages=(
  chromium libnss3-tools
)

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
[ ${#missing[@]} -gt 0 ] || exit 0

install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  "${install[@]}"
elif command -v sudo >/dev/null; then
  echo "Installing with sudo: ${missing[*]}" >&2
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -q
  sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"
else
  echo "Sonalto needs these packages, and there is no sudo here. Run as root:" >&2
  echo "    apt-get update && ${install[*]}" >&2
  exit 1
fi
