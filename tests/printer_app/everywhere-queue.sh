#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# everywhere-queue.sh SOURCE PRINTER-URI PDF LPOPTIONS...
# A private cupsd with a driverless queue ("lpadmin -m everywhere") for the printer URI prints
# the PDF; returns when cupsd has handed the job on. With SHOW_STATUS=1 it then prints on
# standard output what CUPS shows of the printer's supplies and state: "lpstat -l -p" and the
# queue's marker and state attributes (ipptool). With STATUS_FILE set, that file holds what
# "lpstat -l -p" shows while the job is under way (replaced whole at every look). With
# QUEUE_PPD set, the queue's PPD is copied to that file before the job is sent.
set -eux  # the trace goes to the test's log, shown when it fails
SRC=$1 URI=$2 PDF=$3
shift 3
T=$(mktemp -d /tmp/kvevery.XXXXXX)
. "$SRC/tests/support/cups-session.sh"
sh "$SRC/tests/support/cups-sandbox.sh" up "$T"
export CUPS_SERVER="$T/cups.sock" HOME="$T"
unset LPDEST PRINTER
# cupsd may still be reloading its configuration just after it first answered.
i=0
until lpadmin -p kv -E -v "$URI" -m everywhere; do
  i=$((i + 1))
  [ $i -lt 100 ] || exit 1
  sleep 0.1
done
# cupsd may finish writing the queue's PPD after lpadmin returns; a job sent before it has
# no filters.
i=0
until grep -q '^\*cupsFilter2' "$T/etc/ppd/kv.ppd" 2>/dev/null; do
  i=$((i + 1))
  [ $i -lt 600 ] || { echo "no PPD for the queue" >&2; exit 1; }
  sleep 0.1
done
[ -z "${QUEUE_PPD:-}" ] || cp "$T/etc/ppd/kv.ppd" "$QUEUE_PPD"
cp "$PDF" "$T/doc.pdf"
chmod a+r "$T/doc.pdf"
lp -d kv "$@" "$T/doc.pdf" >&2
# Done when the queue is empty; an lpstat that fails counts as not done.
pending() { q=$(lpstat -o kv) || return 0; [ -n "$q" ]; }
set +x
i=0
while pending; do
  if [ -n "${STATUS_FILE:-}" ] && lpstat -l -p kv > "$STATUS_FILE.new" 2>&1; then
    mv "$STATUS_FILE.new" "$STATUS_FILE"
  fi
  i=$((i + 1))
  if [ $i -gt 1800 ]; then
    echo "cupsd did not send the job" >&2
    exit 1
  fi
  sleep 0.1
done
set -x
grep -h "Job stopped\|ERROR" "$T/log/error_log" >&2 || true
if [ "${SHOW_STATUS:-}" = 1 ]; then
  set +x
  echo "== lpstat -l -p kv"
  lpstat -l -p kv
  echo "== ipptool"
  SOCK=$(printf '%s' "$T/cups.sock" | sed 's|/|%2F|g')
  ipptool -t "ipp://$SOCK/printers/kv" "$SRC/tests/printer_app/printer-status.test"
fi
