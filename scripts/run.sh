#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Sonalto and starts it. Arguments go to Sonalto.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONALTO_TESTS=OFF >/dev/null
cmake --build build
exec ./build/sonalto "$@"
