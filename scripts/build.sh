#!/usr/bin/env bash
# Configures and builds everything into build/ (the bundle is build/Corvinet.app).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# A new build folder is made for Ninja when it is there; one made before keeps its generator.
generator=()
if command -v ninja >/dev/null && [ ! -f build/CMakeCache.txt ]; then generator=(-G Ninja); fi
# Line tables only (-g1): call stacks name functions, files and lines, and the build takes about half
# the time it takes with full debugging information.
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"
