#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each for the given seconds (default 600), at most CVT_FUZZ_PARALLEL (default 4)
# at a time, on inputs of up to 1 MiB. Corpora grow in build-fuzz/corpus/<target>; a crash is saved as
# build-fuzz/artifacts/<target>/crash-* and fails the run. Ends with the executions per target.
#   bash scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
shift $(( $# > 0 ? 1 : 0 ))
jobs=${CVT_JOBS:-4}
parallel=${CVT_FUZZ_PARALLEL:-4}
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
rm -rf "$seeds"
mkdir -p "$seeds"
cp -r fuzz/seeds/. "$seeds/"
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
mkdir -p "$seeds/fuzz_profile" "$seeds/fuzz_listings" "$seeds/fuzz_tokenquill_key"
cmake -DSRC="$root/tests/model/corpus" -DDST="$made/corpus" -P tests/model/make_corpus.cmake
find "$made/corpus" tests/model/corpus -type f ! -name '*.json' -exec sh -c 'cp "$1" "$2/$(basename "$(dirname "$1")")-$(basename "$1")"' _ {} "$seeds/fuzz_profile" \;
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$seeds/fuzz_tokenquill_key/p256.p8" 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$seeds/fuzz_tokenquill_key/p384.p8" 2>/dev/null
openssl ec -in "$seeds/fuzz_tokenquill_key/p256.p8" -out "$seeds/fuzz_tokenquill_key/sec1.pem" 2>/dev/null
openssl genpkey -algorithm ED25519 -out "$seeds/fuzz_tokenquill_key/ed25519.p8" 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=Apple Development: Jane \"JD\" Doe" \
  -days 30 -keyout "$made/id.key" -out "$made/id.pem" 2>/dev/null
sha1=$(openssl x509 -in "$made/id.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
sha256=$(openssl x509 -in "$made/id.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')
name='Apple Development: Jane "JD" Doe'
{
  printf '  1) %s "%s"\n  2) %s "%s" (CSSMERR_TP_CERT_REVOKED)\n     2 identities found\n' "$sha1" "$name" "$sha1" "Old"
  printf '\0  1) %s "%s"\n     1 valid identities found\n' "$sha1" "$name"
  printf '\0SHA-256 hash: %s\nSHA-1 hash: %s\n' "$sha256" "$sha1"
  cat "$made/id.pem"
} > "$seeds/fuzz_listings/listing.txt"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
# The private folders of the targets go to memory where it can, so the inputs written cost no disk.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

logs="$dir/logs"
mkdir -p "$logs"
run() {
  local t=$1 extra=()
  # These keep process-wide state by design (the settings, the list of teams), so the leak check
  # after each input would only see that state change; leaks are still looked for at the end.
  case "$t" in fuzz_prefs | fuzz_credentials) extra=(-detect_leaks=0) ;; esac
  rm -rf "$dir/artifacts/$t"
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t" "$seeds/$t"
  "$dir/fuzz/$t" -max_len=1048576 -max_total_time="$seconds" -print_final_stats=1 -timeout=60 "${extra[@]}" \
    -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "$seeds/$t" >"$logs/$t.log" 2>&1
}
status=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "fuzzing $t for ${seconds}s"
  run "$t" &
done
wait || true
for t in "${targets[@]}"; do
  if [ -n "$(ls -A "$dir/artifacts/$t")" ] || ! grep -q '^stat::number_of_executed_units' "$logs/$t.log"; then
    echo "$t: finding, see $logs/$t.log and $dir/artifacts/$t/" >&2
    status=1
  fi
done

printf '%-22s %14s %10s %8s\n' target executions "exec/s" corpus
for t in "${targets[@]}"; do
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$t.log" | tail -1)
  printf '%-22s %14s %10s %8s\n' "$t" "${execs:-?}" "${rate:-?}" "$(ls "$dir/corpus/$t" | wc -l)"
done
exit "$status"
