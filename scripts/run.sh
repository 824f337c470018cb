#!/usr/bin/env bash
# Sets up a fresh Debian 12 or 13 machine, builds Sonalto and starts it. Arguments go to Sonalto.
set -euo pipefail
cd "$(dirname "$0")/.."
# Sonalto is a window on a desktop: say so before spending minutes on packages and a build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'EOF'
Sonalto needs a graphical desktop, and this shell has none (neither DISPLAY nor WAYLAND_DISPLAY
is set). Run it from a terminal inside your desktop session, or, on a machine without one,
under a virtual display (Debian's xvfb package):

    xvfb-run -a ./scripts/run.sh
EOF
  exit 1
fi
bash scripts/setup.sh
# SONALTO_ENGINE=chromium builds and starts the Chromium (QtWebEngine) build instead.
engine=${SONALTO_ENGINE:-webkitgtk}
dir=build
[ "$engine" = webkitgtk ] || dir=build-$engine
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONALTO_TESTS=OFF \
  -DSONALTO_ENGINE="$engine" >/dev/null
cmake --build "$dir"
exec "./$dir/sonalto" "$@"
