#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest (offscreen, with a private
# D-Bus session and keyring). Fails when a test fails or when no test ran.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec bash scripts/run-ctest.sh build "$@"
