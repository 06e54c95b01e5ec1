#!/usr/bin/env bash
# Makes the seed inputs of every fuzz target in DST/<target>/: the files of fuzz/seeds, the profiles
# of the model's test corpus (signed now), and keys, certificates and keychain listings made now.
#   bash fuzz/make-seeds.sh DST
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=$1
rm -rf "$seeds"
mkdir -p "$seeds"
cp -r "$root/fuzz/seeds/." "$seeds/"
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
mkdir -p "$seeds/fuzz_profile" "$seeds/fuzz_listings" "$seeds/fuzz_tokenquill_key"
cmake -DSRC="$root/tests/model/corpus" -DDST="$made/corpus" -P "$root/tests/model/make_corpus.cmake"
find "$made/corpus" "$root/tests/model/corpus" -type f ! -name '*.json' \
  -exec sh -c 'cp "$1" "$2/$(basename "$(dirname "$1")")-$(basename "$1")"' _ {} "$seeds/fuzz_profile" \;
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
  printf '\0  1) %s "%s"\nSHA-256 hash: %s\nSHA-1 hash: %s\n' "$sha1" "$name" "$sha256" "$sha1"
  cat "$made/id.pem"
  printf '     1 valid identities found\n'
} > "$seeds/fuzz_listings/listing.txt"
