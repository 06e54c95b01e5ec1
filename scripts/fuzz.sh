#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each for the given seconds (default 600), at most CVT_FUZZ_PARALLEL (default 2)
# at a time, on inputs of up to 1 MiB, with the leak check after every input. Corpora grow in
# build-fuzz/corpus/<target>; a crash, leak, timeout or out-of-memory input is saved in
# build-fuzz/artifacts/<target>/ and fails the run, and so does a target whose memory grows from input
# to input until libFuzzer turns its leak check off. Ends with a table: per target the seconds run,
# executions, executions per second, corpus size, peak memory and what was found.
#   bash scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
shift $(( $# > 0 ? 1 : 0 ))
jobs=${CVT_JOBS:-4}
parallel=${CVT_FUZZ_PARALLEL:-2}
dir="$root/build-fuzz"

all=(fuzz_profile fuzz_api_records fuzz_credentials fuzz_listings fuzz_prefs fuzz_dates_versions fuzz_tokenquill_key)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

bash scripts/install-deps.sh

flags="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCVT_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow" >/dev/null
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

# Seeds: the fixtures of the tests, and keys, certificates and signed profiles made now.
seeds="$dir/seeds"
bash fuzz/make-seeds.sh "$seeds"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
# The private folders of the targets go to memory where it can, so the inputs written cost no disk.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

logs="$dir/logs"
mkdir -p "$logs"
run() {
  local t=$1 start
  rm -rf "$dir/artifacts/$t"
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t" "$seeds/$t"
  start=$(date +%s)
  "$dir/fuzz/$t" -max_len=1048576 -max_total_time="$seconds" -print_final_stats=1 -timeout=60 \
    -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "$seeds/$t" >"$logs/$t.log" 2>&1 || true
  echo $(($(date +%s) - start)) >"$logs/$t.seconds"
}
# What a run found: the kinds of input it saved, "leak check off" when libFuzzer stopped checking for
# leaks after each input (the target keeps more blocks after an input than before it), "no end" when
# it stopped without its closing figures; "-" for nothing.
findings() {
  local t=$1 found=()
  for kind in crash leak timeout oom slow-unit; do
    if compgen -G "$dir/artifacts/$t/$kind-*" >/dev/null; then found+=("$kind"); fi
  done
  grep -q 'libFuzzer disabled leak detection' "$logs/$t.log" && found+=("leak check off")
  grep -q '^stat::number_of_executed_units' "$logs/$t.log" || found+=("no end")
  if [ ${#found[@]} -eq 0 ]; then echo -; else (IFS=,; echo "${found[*]}"); fi
}
status=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "fuzzing $t for ${seconds}s"
  run "$t" &
done
wait || true

final_stat() { sed -n "s/^stat::$1: *//p" "$logs/$2.log" | tail -1; }
printf '%-22s %8s %12s %8s %8s %8s  %s\n' target seconds executions "exec/s" corpus "rss MB" findings
for t in "${targets[@]}"; do
  found=$(findings "$t")
  printf '%-22s %8s %12s %8s %8s %8s  %s\n' "$t" "$(cat "$logs/$t.seconds" 2>/dev/null || echo '?')" \
    "$(final_stat number_of_executed_units "$t")" "$(final_stat average_exec_per_sec "$t")" "$(ls "$dir/corpus/$t" | wc -l)" \
    "$(final_stat peak_rss_mb "$t")" "$found"
  if [ "$found" != - ]; then
    echo "$t: $found, see $logs/$t.log and $dir/artifacts/$t/" >&2
    status=1
  fi
done
exit "$status"
