#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# fuzz.sh [SECONDS [NAME...]]: builds the fuzz targets (clang, build-fuzz/) and runs each, or
# the named ones, for SECONDS (default 3600) with a corpus kept in build-fuzz/fuzz/corpus/, so
# that long runs build on each other. Crashing inputs land in build-fuzz/fuzz/artifacts/.
# Environment: JOBS (parallel build jobs, default: all cores).
set -eu
cd "$(dirname "$0")/.."
secs=${1:-3600}
[ $# -eq 0 ] || shift
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREN_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"${JOBS:-$(nproc)}"
CORPUS_DIR="$PWD/build-fuzz/fuzz/corpus" exec tests/status/run-fuzzers.sh build-fuzz "$secs" "$@"
