#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# privtmp.sh CMD... : own SysV IPC namespace, fresh /dev/shm and /tmp; the current directory and the
# /tmp paths listed in $KEEP_TMP (e.g. a cupsd sandbox) stay reachable at their old paths.
exec unshare --ipc --mount sh -c '
  set -e
  exec 9</tmp                                       # handle on the old /tmp
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for p in $(pwd) $KEEP_TMP; do case "$p" in /tmp/*)
    mkdir -p "$p"; mount --no-canonicalize --bind "/proc/self/fd/9/${p#/tmp/}" "$p";; esac; done
  exec 9<&-; cd "$(pwd)"; exec "$@"' sh "$@"
