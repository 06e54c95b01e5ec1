#!/usr/bin/env bash
# Installs what is missing, builds, and draws every window with fixture data into build/screenshots/
# (offscreen, light and dark palettes), inside a private D-Bus session and keyring.
# An argument limits the run to the shots whose name contains it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export CVT_BUNDLE_DIR="$PWD/build/Corvinet.app" CVT_SOURCE_DIR="$PWD"
out="$PWD/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
dbus-run-session -- bash scripts/with-keyring.sh build/tests/screenshots/cvt_screenshots "$out" "$@"
