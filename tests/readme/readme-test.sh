#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# readme-test.sh SOURCE BUILD: runs every shell block of README.md that is marked
# "<!-- README test: runs -->", as written, each in a scratch folder where build/ is the
# build folder. Only these substitutions: PRINTER-ADDRESS becomes a local port and the
# printer application's port 8631 a free one; jobwatch and infoctl are found in the build
# folder. The status tools' block runs as root only, with its own SysV IPC, /dev/shm and /tmp
# (tests/support/privtmp.sh), so that its jobwatch takes an instance lock of its own; the
# printer application's block runs as a user (nobody when the test runs as root), so that its
# settings go to the scratch folder's home, never to the system's state file. A block's build/
# links to every entry of the build folder but Testing/, so that the ctest it runs keeps its
# logs apart from those of the ctest running this test.
set -eu
SRC=$1 BUILD=$2
T=$(mktemp -d /tmp/kvreadme.XXXXXX)
chmod 0755 "$T"  # the printer application block may run as nobody
cleanup() {
  status=$?
  rm -rf "$T"
  exit $status
}
trap cleanup EXIT
fail() { echo "README test: $*" >&2; exit 1; }

# One file per marked block.
awk -v dir="$T" '
  /<!-- README test: runs -->/ { marked = 1; next }
  marked && /^```sh$/ { n++; file = sprintf("%s/block-%d.sh", dir, n); inblock = 1; marked = 0; next }
  inblock && /^```$/ { inblock = 0; close(file); next }
  inblock { print > file; next }
  { marked = 0 }
' "$SRC/README.md"
count=$(ls "$T"/block-*.sh 2>/dev/null | wc -l)
[ "$count" -eq 4 ] || fail "$count marked blocks, 4 expected (a marker was dropped or added)"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

for block in "$T"/block-*.sh; do
  name=$(basename "$block" .sh)
  work="$T/$name"
  mkdir -p "$work/home" "$work/tmp"
  mkdir "$work/build"
  for entry in "$BUILD"/*; do
    [ "${entry##*/}" = Testing ] || ln -s "$entry" "$work/build/"
  done
  script="$work/run.sh"
  if grep -q 'kavren-printer-app server' "$block"; then
    app=1
    # The server the block starts ends with the block's shell, also when a command fails.
    { echo 'trap '"'"'kill "$!" 2>/dev/null || true'"'"' EXIT'
      sed -e "s/8631/$(free_port)/g" -e "s/PRINTER-ADDRESS/127.0.0.1:$(free_port)/g" "$block"
      echo 'build/printer_app/kavren-printer-app shutdown; wait'; } > "$script"
    expect=office
  elif grep -q '^jobwatch &' "$block"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "README test: $name (status tools) skipped: needs root for a private IPC namespace"
      continue
    fi
    { echo 'kill_jobwatch() { kill "$jw" 2>/dev/null; wait "$jw" 2>/dev/null || true; }'
      sed -e 's/^jobwatch &\(.*\)$/jobwatch \& jw=$!\1/' "$block"
      echo 'kill_jobwatch'; } > "$script"
    expect=
  else
    cp "$block" "$script"
    expect=
  fi
  echo "README test: $name"
  cat "$script"
  runner="sh -e"
  if grep -q '^jobwatch' "$script"; then runner="sh $SRC/tests/support/privtmp.sh sh -e"; fi
  # PAPPL frees little at exit, in the server and in its command line client alike.
  leaks=${ASAN_OPTIONS:-}
  [ -z "${app:-}" ] || leaks="${leaks:+$leaks:}detect_leaks=0"
  if [ -n "${app:-}" ] && [ "$(id -u)" -eq 0 ]; then
    chown -R nobody "$work"
    runner="setpriv --reuid=nobody --regid=nogroup --clear-groups sh -e"
  fi
  # A private control socket and settings for the printer application; no system CUPS.
  (cd "$work" && env KEEP_TMP="$SRC $BUILD" HOME="$work/home" TMPDIR="$work/tmp" SNAP_COMMON="$work/tmp" ASAN_OPTIONS="$leaks" \
     PATH="$work/build/jobwatch:$work/build/infoctl:$PATH" CUPS_SERVER="$work/tmp/cups.sock" \
     timeout 300 $runner "$script") \
    > "$work/out" 2>&1 || { cat "$work/out" >&2; fail "$name failed"; }
  cat "$work/out"
  [ -z "$expect" ] || grep -q "$expect" "$work/out" || fail "$name: no \"$expect\" in its output"
  app=
done
echo "README test: every marked block ran"
