#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer (float casts
# out of range included) into its own folder and runs every test the way scripts/test.sh does. Any finding
# stops the process that made it, so its test fails.
#   bash scripts/sanitize.sh [gcc|clang] [ctest arguments...]
# The build goes to build-sanitize-<compiler>/. CVT_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=gcc
if [ $# -gt 0 ] && { [ "$1" = gcc ] || [ "$1" = clang ]; }; then
  compiler=$1
  shift
fi
case "$compiler" in
  gcc) cc=gcc cxx=g++ ;;
  clang) cc=clang cxx=clang++ ;;
esac
jobs=${CVT_JOBS:-$(nproc 2>/dev/null || echo 2)}
dir="build-sanitize-$compiler"

bash scripts/install-deps.sh

sanitizers="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
# A new build folder is made for Ninja when it is there; one made before keeps its generator.
generator=()
if command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ]; then generator=(-G Ninja); fi
# Only what the tests run is built: not the application, the benchmarks or the screenshot runner.
# Line tables (-g1) are all that the sanitizers' reports need to name functions, files and lines.
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCVT_EXTRAS=OFF \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
  -DCVT_TEST_TIMEOUT=1200 >/dev/null
cmake --build "$dir" -j "$jobs"

# Every process of the run, the tools the tests start included, reports and stops at its first finding.
# Nothing is suppressed: the system libraries gave no finding.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_odr_violation=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
exec bash scripts/run-ctest.sh "$dir" "$@"
