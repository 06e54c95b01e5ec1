#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest (offscreen, with a private
# D-Bus session and keyring). Fails when a test fails or when no test ran.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
dbus-run-session -- bash scripts/with-keyring.sh \
  ctest --test-dir build --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
if grep -q 'No tests were found' "$log"; then
  echo "No test ran." >&2
  exit 1
fi
exit "$status"
