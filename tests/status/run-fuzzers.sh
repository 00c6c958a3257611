#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# run-fuzzers.sh BUILD_DIR SECONDS [NAME...]: runs every fuzzer of BUILD_DIR/fuzz (or the
# named ones) for SECONDS each, starting from its seeds in tests/*/fuzz-seeds/NAME. A crash
# leaves its input in BUILD_DIR/fuzz/artifacts/ and makes the script fail.
# Environment: CORPUS_DIR keeps each fuzzer's corpus in CORPUS_DIR/NAME across runs (default:
# a temporary directory, removed at the end).
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR SECONDS [NAME...]" >&2; exit 2; }
build=$1; secs=$2; shift 2
tests=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpora=${CORPUS_DIR:-$work/corpus}
found=0; failed=0
for fz in "$build"/fuzz/*_fuzz_*; do
  [ -x "$fz" ] || continue
  name=$(basename "$fz")
  if [ $# -gt 0 ]; then
    case " $* " in *" $name "*) ;; *) continue ;; esac
  fi
  found=$((found + 1))
  mkdir -p "$corpora/$name"
  seeds=""
  for d in "$tests"/*/fuzz-seeds/"$name"; do [ -d "$d" ] && seeds="$seeds $d"; done
  echo "== $name ($secs s)"
  # -close_fd_mask=2: the targets' own messages (the filter's INFO: lines) are not shown;
  # the sanitizers' and libFuzzer's reports still are.
  # shellcheck disable=SC2086
  if ! "$fz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpora/$name" $seeds \
      > "$work/$name.log" 2>&1; then
    failed=$((failed + 1)); tail -n 40 "$work/$name.log" >&2
    echo "FAILED: $name (inputs in $artifacts)" >&2
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/$name.log" || true
  fi
done
[ "$found" -gt 0 ] || { echo "no fuzzers in $build/fuzz (configure with -DKAVREN_FUZZ=ON and clang++)" >&2; exit 2; }
[ "$failed" -eq 0 ]
