#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvinet. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
app=build/Corvinet.app/Contents/MacOS/Corvinet
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Corvinet under Xvfb." >&2
  exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
