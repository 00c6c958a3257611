#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Sets everything up and runs every test: the normal build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests (the filter's, and the
# printer application's with its server) under ThreadSanitizer, a short run of the fuzz
# targets, and the Debian packages built, installed, used through cupsd and removed again
# (tools/package-test.sh, also runnable alone). The sanitizer and fuzz trees build only what
# their pass runs.
# Under ThreadSanitizer the printer application's servers print through the normal tree's
# filter and colour libraries (KT_APP_FILTER_TREE=build): the pass checks the servers'
# threads, and an instrumented filter in every job they print took about a third of its CPU
# time; the filter's own threaded paths stay under ThreadSanitizer through its tests.
# The passes run side by side: each tree's tests start once that tree is built (the
# ThreadSanitizer tests once the normal tree is built too), while the other trees build beside
# them (the normal and ASan trees first, then the ThreadSanitizer, fuzz and package builds and
# the fuzzers at a lower priority); the packages are installed and used last, when no other
# test runs.
# Each pass's output is shown when it has ended, with its wall time.
# Environment: JOBS (parallel jobs per pass, default: all cores), FUZZ_SECONDS (per target,
# default 30).
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

# configure DIR CMAKE-ARGS...: warnings are errors here, and the debug information is line
# tables only (-g1): the sanitizers' and gdb's backtraces keep their files and lines, and
# the trees build in about two thirds of the compile time of full debug information. The
# tests' own code is built at -O0 (a third less of its compile time; the driver's code under
# test keeps the tree's optimisation). The sanitizer tree's Debug type is -O1: the driver's
# code then runs its pages about twice as fast under AddressSanitizer, and asserts stay on.
configure() {
  dir=$1; shift
  cmake -S . -B "$dir" -DKAVREN_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DKAVREN_TEST_CXX_FLAGS=-O0 "$@" >/dev/null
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

# The passes. The sanitizer and fuzz trees build only what their pass runs: no benchmarks
# under ASan, the threads tests under TSan (tests-threads), the fuzz targets in the fuzz tree.
pass_build() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  build build
}
pass_test() { run_ctest build; }
pass_asan_build() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVREN_SANITIZE=address,undefined \
    -DKAVREN_BENCHMARKS=OFF
  build build-asan
}
pass_asan_test() {
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp":print_suppressions=0
  run_ctest build-asan
}
pass_tsan_build() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREN_SANITIZE=thread
  build build-tsan tests-threads
}
pass_tsan_test() {
  # The servers the tests start inherit these; tsan.supp holds PAPPL's own reports.
  export TSAN_OPTIONS=halt_on_error=1:suppressions="$PWD/tests/support/tsan.supp"
  # The servers' jobs run the normal tree's filter (see the header).
  export KT_APP_FILTER_TREE="$PWD/build"
  run_ctest build-tsan -L threads
}
pass_fuzz_build() {
  configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREN_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  targets=$(fuzz_targets build-fuzz)
  [ -n "$targets" ] || { echo "no fuzz targets in build-fuzz" >&2; return 1; }
  # shellcheck disable=SC2086
  build build-fuzz $targets
}
pass_fuzz() { tests/status/run-fuzzers.sh build-fuzz "$FUZZ_SECONDS"; }
# The packages are built from a copy of the source as a user builds them, into build-packages,
# and checked with lintian.
pass_package_build() {
  rm -rf build-packages
  JOBS=$JOBS ./tools/package-test.sh --build build-packages
}
pass_package_test() { JOBS=$JOBS ./tools/package-test.sh --packages build-packages; }

# One pass, started by the schedule below: check.sh --pass NAME.
if [ "${1:-}" = --pass ]; then
  "pass_$2"
  exit 0
fi

./tools/install-deps.sh
passes=$(mktemp -d "${TMPDIR:-/tmp}/kavren-check.XXXXXX")
groups=""
cleanup() {
  for g in $groups; do kill -TERM -- "-$g" 2>/dev/null || true; done
  rm -rf "$passes"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# start NAME [nice] [AFTER...]: pass NAME in the background, in a process group of its own,
# once the passes AFTER have ended well; it writes passes/NAME.log, then passes/NAME.time
# (wall and CPU time) and passes/NAME.rc (exit status).
start() {
  name=$1; shift
  niceness=0
  if [ "${1:-}" = nice ]; then niceness=10; shift; fi
  setsid nice -n "$niceness" sh -c '
    passes=$1 name=$2; shift 2
    for after; do
      until [ -e "$passes/$after.rc" ]; do sleep 1; done
      if [ "$(cat "$passes/$after.rc")" != 0 ]; then
        echo "not run: the pass $after failed"; echo 1 >"$passes/$name.rc"; exit 1
      fi
    done
    begin=$(date +%s)
    sh tools/check.sh --pass "$name"
    rc=$?
    times >"$passes/$name.cpu"
    echo "$(($(date +%s) - begin)) s, CPU user and system $(tail -n 1 "$passes/$name.cpu")" \
      >"$passes/$name.time"
    echo $rc >"$passes/$name.rc"' sh "$passes" "$name" "$@" >"$passes/$name.log" 2>&1 &
  groups="$groups $!"
}
# finish NAME TITLE: waits for pass NAME and shows its output; fails when the pass failed.
failed=""
finish() {
  until [ -e "$passes/$1.rc" ]; do sleep 1; done
  echo "== $2 ($(cat "$passes/$1.time" 2>/dev/null || echo "not run"))"
  cat "$passes/$1.log"
  [ "$(cat "$passes/$1.rc")" = 0 ] || failed="$failed $1"
}

root=no
[ "$(id -u)" -ne 0 ] || root=yes
fuzz=no
[ ! -x tests/status/run-fuzzers.sh ] || fuzz=yes
begin=$(date +%s)
start build
start asan_build
start test build
start asan_test asan_build
start tsan_build nice asan_build
start tsan_test tsan_build build
if [ $fuzz = yes ]; then
  start fuzz_build nice tsan_build
  start fuzz nice fuzz_build
fi
# Without root the package test skips itself; its build would be for nothing.
[ $root = no ] || start package_build nice tsan_build

finish build "build"
finish test "tests"
finish asan_build "AddressSanitizer + UndefinedBehaviorSanitizer build"
finish asan_test "AddressSanitizer + UndefinedBehaviorSanitizer tests"
finish tsan_build "ThreadSanitizer build (threaded filter paths)"
finish tsan_test "ThreadSanitizer tests"
if [ $fuzz = yes ]; then
  finish fuzz_build "fuzz targets build"
  finish fuzz "fuzz targets (${FUZZ_SECONDS}s each)"
fi
if [ $root = yes ]; then
  finish package_build "Debian packages: build, lintian"
fi
# Last and alone: the package test changes the system's /usr and runs a cupsd.
if [ -z "$failed" ]; then
  echo "== Debian packages: install, print through cupsd, remove"
  package_begin=$(date +%s)
  pass_package_test
  echo "== package test: $(($(date +%s) - package_begin)) s"
fi
echo "== wall time: $(($(date +%s) - begin)) s after the set-up"
[ -z "$failed" ] || { echo "FAILED:$failed" >&2; exit 1; }
echo "== all tests passed"
