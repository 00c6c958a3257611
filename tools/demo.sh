#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Sets everything up and prints the project's sample document: a colour test chart and a
# grey text page written as CUPS raster, sent through rastertoqx with the stand-in colour
# library. Leaves out/demo.prn (the printer file), out/demo-001.png and out/demo-002.png
# (previews) and the decoder's listing out/demo.txt.
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
mkdir -p out
build/tools/rasterwrite out/demo.ras letter,dpi=600,rgb,pattern=chart letter,dpi=600,grey,pattern=text
PPD=build/ppd/kavren-tx460w.ppd KAVREN_LIBDIR=build/lib/kavren \
  build/rastertoqx/rastertoqx 1 "$(id -un)" "Kavren demo" 1 "" out/demo.ras >out/demo.prn 2>out/demo.log
build/tools/qxdecode -o out/demo out/demo.prn >out/demo.txt
rm -f out/demo.ras
echo "printer file: out/demo.prn ($(wc -c <out/demo.prn) bytes)"
ls out/demo*.png
