#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package that building, running and testing the driver needs.
# Idempotent: when everything is present it only checks and returns.
set -e
PKGS="build-essential cmake pkg-config clang libclang-rt-14-dev clang-format \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libcups2-dev libcupsimage2-dev libjbig-dev jbigkit-bin libusb-1.0-0-dev libpng-dev \
  cups cups-client cups-daemon cups-ppdc cups-filters ghostscript poppler-utils \
  snmpd snmp iproute2 util-linux python3 netpbm libsnmp-dev avahi-daemon avahi-utils dbus \
  libpappl-dev libavahi-client-dev uuid-dev libjpeg-dev curl cups-ipp-utils chromium debhelper dpkg-dev lintian"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
