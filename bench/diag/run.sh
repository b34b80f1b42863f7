#!/usr/bin/env bash
# Times `diag downloader` against the sample node side by side with `curl -s` of the same URL,
# and `diag --version` (start-up alone), in one hyperfine run on a Release build.
#   bench/diag/run.sh [hyperfine options...]
# OSTRIM_BUILD_DIR names another Release build directory (default build/release).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${OSTRIM_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target diag sample_node >/dev/null

out=$(mktemp)
"$build/tests/sample_node/sample_node" --addr 127.0.0.1 --port 0 >"$out" &
node=$!
trap 'kill "$node" 2>/dev/null || true; wait "$node" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 1 200); do
  grep -q '^listening on ' "$out" && break
  sleep 0.05
done
addr=$(sed -n 's/^listening on //p' "$out")
[[ -n "$addr" ]] || { echo "bench: sample node did not start" >&2; exit 1; }

diag="$build/src/cmd/diag/diag"
url="http://$addr/debug/snapshot-sync"
json=$(mktemp)
trap 'kill "$node" 2>/dev/null || true; wait "$node" 2>/dev/null || true; rm -f "$out" "$json"' EXIT
hyperfine -N --warmup 20 --min-runs 200 --export-json "$json" "$@" \
  -n "diag downloader" "$diag downloader --debug.addr $addr" \
  -n "curl -s" "curl -s $url" \
  -n "diag --version" "$diag --version"

echo
jq -r '.results[] | "\(.command | .[0:60]): median \(.median * 1000 | . * 100 | round / 100) ms"' "$json"
