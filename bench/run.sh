#!/bin/sh
# Builds the filter benchmark in build-bench (RelWithDebInfo), runs every benchmark and
# prints the summary table. Extra arguments go to filter_bench (e.g.
# --benchmark_filter=600/colour; the default --benchmark_repetitions=3 can be overridden).
# Environment: KAVREN_BENCH_PAGES, KAVREN_BENCH_WHOLE_RUNS, KAVREN_BENCH_TMP (see
# bench/filter_bench.cpp).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target filter_bench >/dev/null
exec "$build/bench/filter_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
