#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# cups-sandbox.sh up DIR [PORT] | down DIR: a private cupsd whose whole state lives in DIR.
set -e
cmd=$1; T=$2; PORT=${3:-}
case "$cmd" in
up)
  mkdir -p "$T"/etc/ppd "$T"/spool/tmp "$T"/cache "$T"/state "$T"/log "$T"/out "$T"/bin/filter "$T"/bin/backend
  chmod 0755 "$T" "$T"/bin "$T"/bin/filter "$T"/bin/backend   # user lp must traverse; not g/o-writable
  # private filter/ and backend/ (symlinks to the system programs + your own); the rest is the system's
  for d in /usr/lib/cups/*; do
    case "${d##*/}" in filter|backend) ;; *) ln -sfn "$d" "$T/bin/${d##*/}";; esac; done
  for f in /usr/lib/cups/filter/* /usr/lib/cups/backend/*; do ln -sfn "$f" "$T/bin/${f#/usr/lib/cups/}"; done
  install -m 0666 -o lp -g lp /dev/null "$T"/log/filter.log      # filters run as lp
  cat > "$T"/etc/cups-files.conf <<EOC
ServerRoot $T/etc
ServerBin $T/bin
RequestRoot $T/spool
TempDir $T/spool/tmp
CacheDir $T/cache
StateDir $T/state
ErrorLog $T/log/error_log
AccessLog $T/log/access_log
PageLog $T/log/page_log
FileDevice Yes
SystemGroup root
User lp
Group lp
SetEnv FILTER_LOG $T/log/filter.log
EOC
  # Extra cups-files.conf lines (e.g. SetEnv) from the caller.
  [ -z "${CUPS_FILES_EXTRA:-}" ] || printf '%s\n' "$CUPS_FILES_EXTRA" >> "$T"/etc/cups-files.conf
  { echo "LogLevel debug"; echo "MaxLogSize 0"; echo "Listen $T/cups.sock"
    [ -z "$PORT" ] || echo "Listen 127.0.0.1:$PORT"
    cat <<'EOC'
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOC
  } > "$T"/etc/cupsd.conf
  /usr/sbin/cupsd -f -c "$T"/etc/cupsd.conf -s "$T"/etc/cups-files.conf >"$T"/log/cupsd.out 2>&1 &
  echo $! > "$T"/cupsd.pid
  # Ready when the scheduler answers (lpstat -r exits 0 either way: read what it says); a
  # loaded 2-core machine can take several seconds.
  i=0; until [ "$(CUPS_SERVER="$T"/cups.sock lpstat -r 2>/dev/null)" = "scheduler is running" ]; do
    kill -0 "$(cat "$T"/cupsd.pid)" 2>/dev/null || { echo "cupsd exited:" >&2; cat "$T"/log/cupsd.out >&2; exit 1; }
    i=$((i+1)); [ $i -lt 1200 ] || { echo "cupsd did not come up in 120 s" >&2; exit 1; }; sleep 0.1; done ;;
down)
  pid=$(cat "$T"/cupsd.pid); kill -TERM "$pid"
  i=0; while kill -0 "$pid" 2>/dev/null; do i=$((i+1)); [ $i -lt 100 ] || break; sleep 0.1; done ;;
esac
