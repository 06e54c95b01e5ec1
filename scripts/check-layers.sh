#!/usr/bin/env bash
# Lists every include in src/ that points from a lower layer to a higher one (folders compared by
# their top-level name) and fails when there is one. The layers, lowest first:
#   core <- objc <- shell <- platform <- model <- service <- windows, updates, signing <- mainwindow <- app
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=([core]=0 [objc]=1 [shell]=2 [platform]=3 [model]=4 [service]=5
                 [windows]=6 [updates]=6 [signing]=6 [mainwindow]=7 [app]=8)

status=0
for dir in src/*/; do
  from=$(basename "$dir")
  if [ -z "${rank[$from]+x}" ]; then
    echo "src/$from: a folder that is in no layer" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    to=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z]+)\/.*/\1/' <<<"$text")
    [ -n "${rank[$to]+x}" ] || continue
    if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
      echo "$file:$line: $from includes $to, a higher layer" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "$dir" || true)
done
[ "$status" -ne 0 ] || echo "Every include in src/ points down the layers."
exit "$status"
