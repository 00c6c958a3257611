#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# print-through-cupsd.sh BUILD SOURCE OUT LPOPTIONS...
# Prints a two-page PDF of our own through a private cupsd whose queue uses our PPD, filter
# and colour library, and copies the printer file the queue wrote to OUT.
# Environment: KV_DOC, a PostScript file to print instead (made into a PDF first);
# KV_IPP_OUT, a file that receives the queue's attributes as ipptool shows them;
# KV_STATE_OUT, without colour libraries: the job is to fail, and the file receives what
# lpstat -l -o shows of it then (OUT stays empty).
set -eux  # the trace goes to the test's log, shown when it fails
BUILD=$1 SRC=$2 OUT=$3
shift 3
T=$(mktemp -d /tmp/kvcups.XXXXXX)
. "$SRC/tests/support/cups-session.sh"
mkdir -p "$T/lib"
cp "$SRC/tests/support/lsan.supp" "$T/lib/"
[ -n "${KV_STATE_OUT:-}" ] || cp "$BUILD"/lib/kavren/KRTBL*Zcl.so "$T/lib/"
chmod -R a+rX "$T/lib"
CUPS_FILES_EXTRA="SetEnv KAVREN_LIBDIR $T/lib
SetEnv LSAN_OPTIONS suppressions=$T/lib/lsan.supp" \
  sh "$SRC/tests/support/cups-sandbox.sh" up "$T"
install -m 0755 "$BUILD/rastertoqx/rastertoqx" "$T/bin/filter/rastertoqx"
export CUPS_SERVER="$T/cups.sock" HOME="$T"
unset LPDEST PRINTER
lpadmin -p kv -E -v "file://$T/out/kv.prn" -P "$BUILD/ppd/kavren-tx460w.ppd"

if [ -n "${KV_IPP_OUT:-}" ]; then
  enc=$(printf '%s' "$T/cups.sock" | sed 's|/|%2F|g')
  ipptool -tv "ipp://$enc/printers/kv" get-printer-attributes.test > "$KV_IPP_OUT"
fi

if [ -n "${KV_DOC:-}" ]; then cp "$KV_DOC" "$T/doc.ps"; else cat > "$T/doc.ps" <<'PS'
%!PS
<< /PageSize [297 420] >> setpagedevice
/Helvetica findfont 40 scalefont setfont
1 0 0 setrgbcolor 30 300 moveto (Page one) show
0 0 1 setrgbcolor 30 100 200 100 rectfill showpage
0 0.6 0 setrgbcolor 30 300 moveto (Page two) show showpage
PS
fi
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/doc.pdf" "$T/doc.ps"
lp -d kv "$@" "$T/doc.pdf" >/dev/null
if [ -n "${KV_STATE_OUT:-}" ]; then
  set +x
  i=0
  until lpstat -l -o kv | grep -q job-completed-with-errors; do
    i=$((i + 1))
    [ $i -le 1200 ] || { echo "the job did not fail" >&2; lpstat -l -o kv >&2; exit 1; }
    sleep 0.1
  done
  set -x
  lpstat -l -o kv > "$KV_STATE_OUT"
  : > "$OUT"
  exit 0
fi
# The job is done when the queue answers that nothing is left in it and the printer file
# exists; an lpstat that fails counts as not done.
pending() { q=$(lpstat -o kv) || return 0; [ -n "$q" ]; }
set +x
i=0
while pending || [ ! -s "$T/out/kv.prn" ]; do
  i=$((i + 1))
  if [ $i -gt 1200 ]; then
    echo "job did not finish" >&2
    tail -20 "$T/log/error_log" >&2
    exit 1
  fi
  sleep 0.1
done
set -x
cp "$T/out/kv.prn" "$OUT"
grep -h "rastertoqx\|Job stopped\|ERROR" "$T/log/error_log" | grep -i "error\|stopped" >&2 || true
