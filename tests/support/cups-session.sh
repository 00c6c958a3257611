# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts that print through a private cupsd, with T (a new folder of theirs)
# and SRC (the source tree) set:  . "$SRC/tests/support/cups-session.sh"
# opens T to cupsd's user lp (mode 0755), and on exit shows the tail of cupsd's error log when
# the script failed, stops the cupsd of cups-sandbox.sh and removes T, keeping the script's
# exit status.
chmod 0755 "$T"
cups_session_end() {
  status=$?
  [ $status -eq 0 ] || tail -30 "$T/log/error_log" >&2 || true
  sh "$SRC/tests/support/cups-sandbox.sh" down "$T" 2>/dev/null || true
  rm -rf "$T"
  exit $status
}
trap cups_session_end EXIT
