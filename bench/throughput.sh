#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Times the whole filter on multi-page documents of A4 pages at 300 dpi and
# reports MB/s of PPM input and peak memory, with the output going to
# /dev/null and into a pipe.
#   bench/throughput.sh <build dir> [runs]
# The build dir needs QX_BUILD_BENCH=ON (cmake --preset bench; cmake --build --preset bench).
set -eu
build=${1:?usage: throughput.sh <build dir> [runs]}
runs=${2:-7}
src=$(cd "$(dirname "$0")/.." && pwd)
work="$build/throughput"
root=$(sed -n 's/^QX_PRINTERS_DIR:PATH=//p' "$build/CMakeCache.txt")
model=qv7400
mkdir -p "$work" "$root"
rm -rf "$root/$model"
cp -R "$src/models/$model" "$root/$model"
paperinf="$root/$model/inf/paperinf"

settings() {  # settings <file> <extra lines>
  printf '[%s]\nPageSize=A4\n%s' "$model" "$2" > "$1"
}
settings "$work/colour.rc" ""
settings "$work/gray.rc" "QXMonoColor=Mono
"
settings "$work/skip.rc" "QXSkipBlank=ON
"

for doc in text noise white; do
  [ -f "$work/$doc.ppm" ] || "$build/bin/qxtestchart" "$work/$doc.ppm" 2480 3508 "$doc*10" >/dev/null
  cat "$work/$doc.ppm" > /dev/null  # into the page cache
done

run() {  # run <label> <document> <settings>
  for mode in "" --pipe; do
    printf '%-28s ' "$1"
    "$build/bin/qxbenchrun" $mode --runs "$runs" "$work/$2.ppm" \
      "$build/bin/rastertoquorvex" -rc "$work/$3.rc" -pi "$paperinf"
  done
}
echo "page image: $((2480 * 3508 * 3)) bytes ($((2480 * 3508 * 3 / 1024)) KB)"
run "colour text, 10 pages" text colour
run "gray text, 10 pages" text gray
run "colour noise, 10 pages" noise colour
run "white, blank skipping on" white skip
