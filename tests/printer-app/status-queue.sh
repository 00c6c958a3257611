#!/bin/sh
# status-queue.sh SOURCE PRINTER-URI PDF: a private cupsd with a driverless queue ("lpadmin -m
# everywhere") for the printer URI prints the PDF; then prints what CUPS shows of the printer's
# supplies and state: "lpstat -l -p" and the queue's marker and state attributes (ipptool).
set -eu
SRC=$1 URI=$2 PDF=$3
T=$(mktemp -d /tmp/kvstatq.XXXXXX)
chmod 0755 "$T"
cleanup() {
  status=$?
  [ $status -eq 0 ] || tail -30 "$T/log/error_log" >&2 || true
  sh "$SRC/tests/support/cups-sandbox.sh" down "$T" 2>/dev/null || true
  rm -rf "$T"
  exit $status
}
trap cleanup EXIT
sh "$SRC/tests/support/cups-sandbox.sh" up "$T" >&2
export CUPS_SERVER="$T/cups.sock" HOME="$T"
unset LPDEST PRINTER
i=0
until lpadmin -p kv -E -v "$URI" -m everywhere 2>/dev/null; do
  i=$((i + 1))
  [ $i -lt 100 ] || exit 1
  sleep 0.1
done
i=0
until grep -q '^\*cupsFilter2' "$T/etc/ppd/kv.ppd" 2>/dev/null; do
  i=$((i + 1))
  [ $i -lt 600 ] || { echo "no PPD for the queue" >&2; exit 1; }
  sleep 0.1
done
cp "$PDF" "$T/doc.pdf"
chmod a+r "$T/doc.pdf"
lp -d kv -o media=iso_a6_105x148mm "$T/doc.pdf" >&2
pending() { q=$(lpstat -o kv) || return 0; [ -n "$q" ]; }
i=0
while pending; do
  i=$((i + 1))
  [ $i -le 1800 ] || { echo "cupsd did not send the job" >&2; exit 1; }
  sleep 0.1
done
echo "== lpstat -l -p kv"
lpstat -l -p kv
echo "== ipptool"
SOCK=$(printf '%s' "$T/cups.sock" | sed 's|/|%2F|g')
ipptool -t "ipp://$SOCK/printers/kv" "$SRC/tests/printer-app/printer-status.test"
