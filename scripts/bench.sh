#!/usr/bin/env bash
# Runs every benchmark binary built in the given folder.
set -euo pipefail
build=${1:-build-bench}
shopt -s nullglob
benches=("$build"/bench/bench_*)
[[ ${#benches[@]} -gt 0 ]] || { echo "bench: no benchmarks built yet"; exit 0; }
for b in "${benches[@]}"; do
  [[ -f "$b" && -x "$b" ]] || continue  # Qt adds bench_*_autogen folders beside the programs
  echo "== $(basename "$b")"
  "$b"
done
# The recording's cost in the desktop client needs the client, built by the default preset.
echo "== bench-record-client"
bash "$(dirname "$0")/bench-record-client.sh" "${KVR_BUILD_DIR:-build}"
