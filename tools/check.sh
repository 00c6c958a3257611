#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Sets everything up and runs every test: the normal build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests (the filter's, and the
# printer application's with its server) under ThreadSanitizer, a short run of the fuzz
# targets, and the Debian packages built, installed, used through cupsd and removed again
# (tools/package-test.sh, also runnable alone). The sanitizer and fuzz trees build only what
# their pass runs.
# Environment: JOBS (parallel jobs, default: all cores), FUZZ_SECONDS (per target, default 30).
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

configure() {  # configure DIR CMAKE-ARGS... (warnings are errors here)
  dir=$1; shift
  cmake -S . -B "$dir" -DKAVREN_WERROR=ON "$@" >/dev/null
}
build() {  # build DIR [TARGET...]: every target, or only the ones named
  dir=$1; shift
  if [ $# -eq 0 ]; then
    cmake --build "$dir" -j"$JOBS"
  else
    cmake --build "$dir" -j"$JOBS" --target "$@"
  fi
}
# fuzz_targets DIR: the *_fuzz_* targets the build system of DIR has, one a line.
fuzz_targets() {
  cmake --build "$1" --target help | sed 's/^\.\.\. //; s/[: ].*//' |
    grep -E '^[A-Za-z0-9_]+_fuzz_[A-Za-z0-9_]+$' | sort -u
}

# run_ctest DIR CTEST-ARGS...: runs the tests; those that fail run once more, alone, and the
# run fails only if they fail again. A test that passes the second time is named on a
# "FLAKY:" line (its first failure is in the output above), to be looked into.
run_ctest() {
  dir=$1; shift
  ctest --test-dir "$dir" -j"$JOBS" --output-on-failure "$@" && return 0
  flaky=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
  echo "== running the failed tests once more: $flaky"
  ctest --test-dir "$dir" --rerun-failed --output-on-failure "$@" || return 1
  echo "FLAKY: $flaky"
}

echo "== build and test"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build build
run_ctest build

# The sanitizer and fuzz trees build only what their pass runs: no benchmarks under ASan,
# the threads tests under TSan (tests-threads), the fuzz targets in the fuzz tree.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVREN_SANITIZE=address,undefined \
  -DKAVREN_BENCHMARKS=OFF
build build-asan
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp":print_suppressions=0
run_ctest build-asan
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

echo "== ThreadSanitizer (threaded filter paths, the printer application's server)"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREN_SANITIZE=thread
build build-tsan tests-threads
# The servers the tests start inherit these; tsan.supp holds PAPPL's own reports.
export TSAN_OPTIONS=halt_on_error=1:suppressions="$PWD/tests/support/tsan.supp"
run_ctest build-tsan -L threads
unset TSAN_OPTIONS

if [ -x tests/status/run-fuzzers.sh ]; then
  echo "== fuzz targets (${FUZZ_SECONDS}s each)"
  configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREN_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  targets=$(fuzz_targets build-fuzz)
  [ -n "$targets" ] || { echo "no fuzz targets in build-fuzz" >&2; exit 1; }
  # shellcheck disable=SC2086
  build build-fuzz $targets
  tests/status/run-fuzzers.sh build-fuzz "$FUZZ_SECONDS"
fi
echo "== Debian packages: build, lintian, install, print through cupsd, remove"
JOBS=$JOBS ./tools/package-test.sh

echo "== all tests passed"
