#!/bin/sh
# run-fuzzers.sh BUILD_DIR SECONDS: runs every status fuzzer of BUILD_DIR/fuzz for SECONDS
# each, starting from the seeds next to this script. A crash leaves its input in
# BUILD_DIR/fuzz/artifacts/ and makes the script fail.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SECONDS" >&2; exit 2; }
build=$1; secs=$2
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/status-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
found=0; failed=0
for fz in "$build"/fuzz/status_fuzz_*; do
  [ -x "$fz" ] || continue
  name=$(basename "$fz"); found=$((found + 1))
  mkdir -p "$work/$name"
  echo "== $name ($secs s)"
  if ! "$fz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$work/$name" "$here/fuzz-seeds/$name" \
      > "$work/$name.log" 2>&1; then
    failed=$((failed + 1)); tail -n 40 "$work/$name.log" >&2
    echo "FAILED: $name (inputs in $artifacts)" >&2
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/$name.log" || true
  fi
done
[ "$found" -gt 0 ] || { echo "no fuzzers in $build/fuzz (configure with -DKAVREN_FUZZ=ON and clang++)" >&2; exit 2; }
[ "$failed" -eq 0 ]
