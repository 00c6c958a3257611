#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Digests of the printer streams a build makes, to show that a change to the page path leaves
# every byte the same.
#
#   bench/streams.sh capture BUILD OUT   writes OUT: one line per stream (the filter tests'
#                                        jobs and a fixed set of random jobs) with the hash of
#                                        the stream (less the PJL date and time), its decoded
#                                        structure and the hash of every decoded plane
#   bench/streams.sh compare A B         exits 1 and shows the lines that differ
#
# The filter tests run with the test colour library, the random jobs with the shipped colour
# libraries. Streams of tests that cancel or cut a job part-way depend on timing; they are
# listed, but only the other lines count in the comparison. Environment: JOBS (parallel
# filter runs, default 4), SEED (of the random jobs, default 14), RANDOM_JOBS (default 24).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-4}
SEED=${SEED:-14}
RANDOM_JOBS=${RANDOM_JOBS:-24}

# The random jobs, one a line: options TAB page descriptions.
random_jobs() {
  awk -v seed="$SEED" -v n="$RANDOM_JOBS" 'function pick(s,  a, k) {
      k = split(s, a, " "); return a[int(rand() * k) + 1] }
    BEGIN {
      srand(seed)
      for (j = 1; j <= n; ++j) {
        dpi = pick("600 600 1200")
        grey = rand() < 0.35
        opt = "PageSize=Letter DrvResolution=" dpi "dpi"
        opt = opt " Duplex=" pick("None None DuplexNoTumble DuplexTumble")
        opt = opt " ImageRotation=" pick("false false true")
        opt = opt " Screen=" pick("Auto Standard Gradation Fineness")
        opt = opt " ImageType=" pick("TextPhoto Photo WebPages Graphics POP")
        opt = opt " TonerMode=" pick("0 0 1 2 3")
        opt = opt " KRSaveBlankSheet=" pick("true false")
        opt = opt " GrayGuarantee=" pick("OFF ON")
        opt = opt " StpBrightness=" pick("0 0 -30 20")
        pages = int(rand() * 3) + 1
        desc = ""
        for (p = 1; p <= pages; ++p) {
          h = dpi == 600 && rand() < 0.25 ? "" : ",h=" (int(rand() * 1400) + 8)
          d = "letter,dpi=" dpi "," (grey ? "grey" : "rgb") ",pattern=" \
              pick("photo photo text text gradient bars checker chart dot white")
          if (rand() < 0.2) d = d ",copies=2,collate=" pick("0 1")
          desc = desc (p > 1 ? " " : "") d h
        }
        printf "%s\t%s\n", opt, desc
      }
    }'
}

# digest NAME STREAM: the digest line of one printer stream.
digest() {
  name=$1 stream=$2 build=$3
  work=$(mktemp -d)
  raw=$(perl -0777 -pe 's/JOBATTR=(DATE|TIME):[^\r\n]*//g' "$stream" | sha256sum | cut -c1-16)
  listing=$("$build/tools/qxdecode" -o "$work/p" --pbm "$stream" 2>&1 |
    grep -v 'JOBATTR=\(DATE\|TIME\)' | sha256sum | cut -c1-16) || true
  planes=$(cd "$work" && for f in $(ls | grep '\.pbm$' | sort); do
    printf '%s:%s ' "${f#p-}" "$(sha256sum "$f" | cut -c1-12)"; done)
  summary=$("$build/tools/qxdecode" --summary "$stream" 2>&1 | grep '^job:' | head -1 || true)
  rm -rf "$work"
  printf '%s raw %s listing %s | %s| %s\n' "$name" "$raw" "$listing" "$summary" "$planes"
}

# run_random BUILD DIR INDEX OPTIONS PAGES...: one random job through the real filter.
run_random() {
  build=$1 dir=$2 i=$3 opt=$4
  shift 4
  job="$dir/random$i"
  mkdir -p "$job.tmp"
  "$build/tools/rasterwrite" "$job.ras" "$@"
  PPD="$build/ppd/kavren-tx460w.ppd" KAVREN_LIBDIR="$build/lib/kavren" TMPDIR="$job.tmp" \
    PATH=/usr/bin:/bin "$build/rastertoqx/rastertoqx" 9 bench "Random $i" 1 "$opt" "$job.ras" \
    >"$job.qx" 2>"$job.err" || echo "random job $i: exit $?" >&2
  rm -rf "$job.ras" "$job.tmp"
}

capture() {
  build=$(cd "$1" && pwd)
  out=$2
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  mkdir -p "$dir/tests"
  KAVREN_CAPTURE_STREAMS="$dir/tests" ctest --test-dir "$build" -j"$JOBS" \
    -R '^(Filter|Modes/FilterDuplexTurning)' >"$dir/ctest.log" 2>&1 ||
    { tail -20 "$dir/ctest.log" >&2; echo "streams.sh: filter tests failed" >&2; exit 1; }
  i=0
  random_jobs | while IFS="$(printf '\t')" read -r opt pages; do
    i=$((i + 1))
    printf '%s\t%s\t%s\n' "$i" "$opt" "$pages"
  done >"$dir/random.list"
  while IFS="$(printf '\t')" read -r i opt pages; do
    # shellcheck disable=SC2086
    run_random "$build" "$dir" "$i" "$opt" $pages &
    if [ $((i % JOBS)) -eq 0 ]; then wait; fi
  done <"$dir/random.list"
  wait
  {
    for s in $(ls "$dir/tests" | sort); do
      # Streams that depend on when a signal or a closed pipe reaches the filter.
      case "$s" in
        *Cancel* | *Signal* | *Faults* | *Early*) tag="timed " ;;
        *) tag="" ;;
      esac
      digest "${tag}test ${s%.qx}" "$dir/tests/$s" "$build"
    done
    while IFS="$(printf '\t')" read -r i opt pages; do
      digest "random $i [$opt] [$pages]" "$dir/random$i.qx" "$build"
    done <"$dir/random.list"
  } >"$out"
  echo "streams.sh: $(wc -l <"$out") streams in $out"
}

compare() {
  a=$(mktemp) b=$(mktemp)
  grep -v '^timed ' "$1" >"$a"
  grep -v '^timed ' "$2" >"$b"
  if diff "$a" "$b"; then
    echo "streams.sh: $(wc -l <"$a") streams identical ($(grep -c '^timed ' "$1" || true) timed ones not compared)"
    rm -f "$a" "$b"
  else
    rm -f "$a" "$b"
    echo "streams.sh: streams differ" >&2
    exit 1
  fi
}

case "${1:-}" in
  capture) capture "$2" "$3" ;;
  compare) compare "$2" "$3" ;;
  *)
    echo "usage: bench/streams.sh capture BUILD OUT | compare A B" >&2
    exit 2
    ;;
esac
