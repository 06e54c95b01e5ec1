#!/usr/bin/env bash
# Runs every test of a build folder through CTest (offscreen, with a private D-Bus session and keyring).
# Fails when a test fails or when no test ran.
#   bash scripts/run-ctest.sh <build folder> [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
export QT_QPA_PLATFORM=offscreen
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
dbus-run-session -- bash scripts/with-keyring.sh \
  ctest --test-dir "$dir" --output-on-failure -j "${CVT_JOBS:-$(nproc 2>/dev/null || echo 2)}" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
if grep -q 'No tests were found' "$log"; then
  echo "No test ran." >&2
  exit 1
fi
exit "$status"
