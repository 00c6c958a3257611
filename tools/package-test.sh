#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages from this source tree, checks them with lintian, installs them
# with dpkg -i, prints a PDF through a private cupsd that uses only the installed files,
# upgrades the queue's PPD the way the package upgrade does, removes the packages and checks
# that nothing of them is left. Changes the system's /usr while it runs, and undoes that on
# any exit. Needs root; one run per machine at a time.
# package-test.sh --build DIR only builds the packages into DIR and checks them with lintian
# (no root needed), and package-test.sh --packages DIR installs and tests the ones built
# there, so that the build can run beside other work and the test alone.
# Environment: JOBS (parallel build jobs, default: all cores).
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
PKGS="printer-driver-kavren kavren-status-tools kavren-printer-app"

# build_packages DIR: the packages of the working tree as it is, committed or not, without
# build folders, built in DIR/src; they land in DIR.
build_packages() {
  mkdir -p "$1/src"
  (cd "$SRC" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done; :' sh |
    tar --null -T - -cf -) | tar -C "$1/src" -xf -
  if ! (cd "$1/src" && DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -us -uc -b) \
      >"$1/build.log" 2>&1; then
    tail -40 "$1/build.log" >&2
    echo "FAIL: dpkg-buildpackage" >&2
    return 1
  fi
}
# check_packages DIR: lintian errors and the maintainer scripts of the packages in DIR.
check_packages() {
  echo "== lintian"
  rc=0
  lintian --fail-on error "$1"/kavren-driver_*.changes >"$1/lintian.log" 2>&1 || rc=$?
  grep -v "running with root" "$1/lintian.log" || true
  [ $rc -eq 0 ] || { echo "FAIL: lintian errors" >&2; return 1; }

  echo "== maintainer scripts"
  # Without systemd running (CI) deb-systemd-invoke does nothing: the scripts must hold the
  # systemd stop and the stop of a server started by hand.
  rm -rf "$1/pa-control"
  dpkg-deb -e "$1"/kavren-printer-app_*.deb "$1/pa-control"
  grep -q "deb-systemd-invoke stop .*kavren-printer-app.service" "$1/pa-control/prerm" ||
    { echo "FAIL: the prerm does not stop the unit" >&2; return 1; }
  grep -q "start-stop-daemon --stop" "$1/pa-control/prerm" ||
    { echo "FAIL: the prerm does not stop a server" >&2; return 1; }
}
PKG=""
case "${1:-}" in
  --build)
    echo "== build the packages"
    build_packages "$2"
    check_packages "$2"
    exit 0
    ;;
  --packages) PKG=$(cd "$2" && pwd) ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: needs root (dpkg -i, cupsd)"
  exit 0
fi
exec 9>/tmp/kavren-package-test.lock
flock 9
installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qv '^not-installed$'; }
for p in $PKGS; do
  if installed "$p"; then
    echo "package test skipped: $p is already on this machine and would be replaced"
    exit 0
  fi
done

T=$(mktemp -d /tmp/kvpkg.XXXXXX)
chmod 0755 "$T"
# dpkg waits for nobody: retry while another dpkg holds its lock.
dpkg_retry() {
  i=0
  until dpkg "$@" >"$T/dpkg.log" 2>&1; do
    if grep -q "lock" "$T/dpkg.log" && [ $i -lt 120 ]; then i=$((i + 1)); sleep 1; continue; fi
    cat "$T/dpkg.log" >&2
    return 1
  done
}
APP_PID=""
cleanup() {
  status=$?
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then kill -TERM "$APP_PID" || true; fi
  if [ -f "$T/cups/cupsd.pid" ]; then sh "$SRC/tests/support/cups-sandbox.sh" down "$T/cups" || true; fi
  left_pkgs=""
  for p in $PKGS; do
    if installed "$p"; then left_pkgs="$left_pkgs $p"; fi
  done
  if [ -n "$left_pkgs" ]; then dpkg_retry --purge $left_pkgs || status=1; fi
  rm -rf "$T"
  [ $status -eq 0 ] && echo "== package test passed" || echo "== package test FAILED" >&2
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -z "$PKG" ]; then
  echo "== build the packages"
  build_packages "$T" || exit 1
  check_packages "$T" || exit 1
  PKG=$T
fi

echo "== install"
dpkg_retry -i "$PKG"/printer-driver-kavren_*.deb "$PKG"/kavren-status-tools_*.deb \
  "$PKG"/kavren-printer-app_*.deb
dpkg-query -L $PKGS | sort -u > "$T/files"
for f in /usr/lib/cups/filter/rastertoqx /usr/lib/kavren/KRTBL5Zcl.so \
    /usr/share/ppd/kavren/kavren-tx460w.ppd /usr/bin/qxdecode /usr/bin/infoctl \
    /usr/sbin/jobwatch /lib/systemd/system/jobwatch.service \
    /usr/share/cups/ppd-updaters/printer-driver-kavren.ppd-updater; do
  [ -e "$f" ] || fail "$f is not installed"
done
for page in qxdecode infoctl rastertoqx jobwatch; do man -w "$page" >/dev/null || fail "man $page"; done
for prog in qxdecode infoctl jobwatch; do "$prog" --help >/dev/null || fail "$prog --help"; done
[ -e /lib/systemd/system/kavren-printer-app.service ] || fail "the printer application's unit"
if command -v systemd-analyze >/dev/null; then
  # The unit as installed: it parses, and its sandbox stays (exposure 1.5 when written).
  systemd-analyze verify /lib/systemd/system/kavren-printer-app.service ||
    fail "systemd-analyze verify kavren-printer-app.service"
  systemd-analyze security --offline=true --threshold=20 \
      /lib/systemd/system/kavren-printer-app.service >"$T/security" 2>&1 ||
    { tail -3 "$T/security" >&2; fail "the unit's exposure is above 2.0"; }
fi
man -w kavren-printer-app >/dev/null || fail "man kavren-printer-app"
spool_was_there=no
[ ! -e /var/spool/kavren-printer-app ] || spool_was_there=yes # an older build's
[ "$(kavren-printer-app drivers | grep -c '^kavren_')" -eq 13 ] || fail "kavren-printer-app drivers"
[ $spool_was_there = yes ] || [ ! -e /var/spool/kavren-printer-app ] ||
  fail "kavren-printer-app drivers made the spool folder"
id -nG kavren-printer-app | grep -qw lp || fail "the user kavren-printer-app is not in group lp"

echo "== the printer application started by root, by hand"
kavren-printer-app server -o listen-hostname=localhost -o server-options=no-tls \
  -o log-file="$T/pa.log" -o log-level=debug >"$T/pa.out" 2>&1 &
APP_PID=$!
i=0
until kavren-printer-app printers >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -le 100 ] || { cat "$T/pa.out" "$T/pa.log" >&2; fail "the server did not come up"; }
  sleep 0.1
done
[ "$(ps -o uid= -p "$APP_PID" | tr -d ' ')" = "$(id -u kavren-printer-app)" ] ||
  fail "the server does not run as kavren-printer-app"
kavren-printer-app add -d kv -m kavren_tx460w -v socket://127.0.0.1:9 || fail "add a printer"
if kavren-printer-app add -d bad -m kavren_tx460w -v "file://$T?ext=sh" 2>/dev/null; then
  fail "a file: device was accepted"
fi
timeout 20 kavren-printer-app server -o listen-hostname=localhost >"$T/pa2.out" 2>&1 &&
  fail "a second server started"
grep -q "another server is running" "$T/pa2.out" || { cat "$T/pa2.out" >&2; fail "second server"; }

echo "== print through a private cupsd with the installed driver"
# The sandbox links the system's filters, the installed rastertoqx among them; the queue's
# PPD comes from cups-driverd, the colour library from the built-in path.
sh "$SRC/tests/support/cups-sandbox.sh" up "$T/cups"
export CUPS_SERVER="$T/cups/cups.sock" HOME="$T"
unset LPDEST PRINTER
model=$(lpinfo -m | awk '$1 ~ /kavren-tx460w\.ppd$/ {print $1}')
[ -n "$model" ] || { lpinfo -m | grep -i kavren >&2 || true; fail "lpinfo -m does not list the TX460W"; }
[ "$(lpinfo -m | grep -c '^lsb/usr/kavren/kavren-')" -eq 13 ] || fail "lpinfo -m does not list 13 models"
lpadmin -p kv -E -v "file://$T/cups/out/kv.prn" -m "$model"
cat > "$T/doc.ps" <<'PS'
%!PS
<< /PageSize [297 420] >> setpagedevice
/Helvetica findfont 30 scalefont setfont
0 0 1 setrgbcolor 30 300 moveto (Installed) show showpage
0 setgray 30 300 moveto (Page two) show showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/doc.pdf" "$T/doc.ps"
lp -d kv -o media=A6 "$T/doc.pdf" >/dev/null
i=0
while { q=$(lpstat -o kv) && [ -n "$q" ]; } || [ ! -s "$T/cups/out/kv.prn" ]; do
  i=$((i + 1))
  [ $i -le 1200 ] || { tail -30 "$T/cups/log/error_log" >&2; fail "the job did not finish"; }
  sleep 0.1
done
grep -q "rastertoqx" "$T/cups/log/error_log" || fail "the job did not run rastertoqx"
qxdecode --summary "$T/cups/out/kv.prn" > "$T/decoded" || { cat "$T/decoded"; fail "qxdecode"; }
cat "$T/decoded"
grep -q "^job: 2 pages" "$T/decoded" || fail "two pages expected"

echo "== queue upgrade"
# What the cups package runs when a driver's ppd-updater file changes: every queue whose
# NickName one of our PPDs has gets that PPD again, keeping its defaults.
. /usr/share/cups/ppd-updaters/printer-driver-kavren.ppd-updater
lpinfo -m | grep -E "$DRIVER_REGEXP" > "$T/models"
nick=$(grep '\*NickName:' "$T/cups/etc/ppd/kv.ppd" | cut -d '"' -f 2 | perl -p -e "$GENNICKNAME_REGEXP")
perl -p -e "$GENNICKNAME_REGEXP" "$T/models" | grep -E '^\S+\s+.*'"$nick"'$' > "$T/matches" || true
[ "$(cat "$T/matches")" = "$model $nick" ] ||
  fail "the updater finds \"$(cat "$T/matches")\" by the queue's NickName \"$nick\""
lpadmin -p kv -o Resolution=1200x1200dpi
sed -i '/^\*1284DeviceID/d' "$T/cups/etc/ppd/kv.ppd"  # as an older PPD without it
lpadmin -p kv -m "$model"
grep -q '^\*1284DeviceID' "$T/cups/etc/ppd/kv.ppd" || fail "the queue did not get the new PPD"
grep -q '^\*DefaultResolution: 1200x1200dpi' "$T/cups/etc/ppd/kv.ppd" ||
  fail "the upgrade lost the queue's default"
sh "$SRC/tests/support/cups-sandbox.sh" down "$T/cups"
rm -f "$T/cups/cupsd.pid"

echo "== remove"
dpkg_retry -r $PKGS
for p in $PKGS; do
  state=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || echo not-installed)
  case "$state" in not-installed | config-files) ;; *) fail "$p is left in state $state" ;; esac
done
if kill -0 "$APP_PID" 2>/dev/null || [ -n "$(ps -o pid= -u kavren-printer-app)" ]; then
  fail "a kavren-printer-app server still runs after dpkg -r"
fi
APP_PID=""
dpkg_retry --purge $PKGS
for p in $PKGS; do
  state=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || echo not-installed)
  [ "$state" = not-installed ] || fail "$p is left in state $state after the purge"
done
left=""
while read -r f; do
  [ -d "$f" ] && continue # shared folders such as /usr/bin stay
  if [ -e "$f" ] || [ -L "$f" ]; then left="$left $f"; fi
done < "$T/files"
for d in /usr/lib/kavren /usr/share/ppd/kavren /usr/share/doc/printer-driver-kavren \
    /usr/share/doc/kavren-status-tools /var/lib/kavren-printer-app /var/spool/kavren-printer-app \
    /var/lib/kavren-printer-app.state /run/kavren-printer-app.sock; do
  [ ! -e "$d" ] && [ ! -L "$d" ] || left="$left $d"
done
getent passwd kavren-printer-app >/dev/null && left="$left user:kavren-printer-app"
getent group kavren-printer-app >/dev/null && left="$left group:kavren-printer-app"
extra=$(find /etc /var/lib/systemd /lib/systemd /usr/lib/systemd -name '*jobwatch*' \
  -o -name '*kavren-printer-app*' 2>/dev/null || true)
[ -z "$left$extra" ] || fail "left behind:$left $extra"
