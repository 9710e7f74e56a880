#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Times the whole filter on 10-page documents of A4 pages at 300 dpi, every
# kind of page in colour and gray, and reports MB/s of PPM input and peak
# memory, with the output going to /dev/null and into a pipe. Given several
# build folders (builds of two commits, say), it runs them side by side:
# each case on every build in turn, so that they share the machine's moods.
#   bench/throughput.sh [--runs N] <build dir> [<build dir>...]
# Each build dir needs QX_BUILD_BENCH=ON (cmake --preset bench; cmake --build
# --preset bench); the first one's qxtestchart makes the documents.
set -eu
runs=7
if [ "${1:-}" = --runs ]; then
  runs=${2:?usage: throughput.sh [--runs N] <build dir>...}
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: throughput.sh [--runs N] <build dir>..." >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
work="$1/throughput"
model=qv7400
mkdir -p "$work"
# Every build reads the model's files below its own printers root.
for build in "$@"; do
  root=$(sed -n 's/^QX_PRINTERS_DIR:PATH=//p' "$build/CMakeCache.txt")
  mkdir -p "$root"
  rm -rf "${root:?}/$model"
  cp -R "$src/models/$model" "$root/$model"
done
paperinf="$src/models/$model/inf/paperinf"

settings() {  # settings <name> <extra lines>
  printf '[%s]\nPageSize=A4\n%s' "$model" "$2" > "$work/$1.rc"
}
settings colour ""
settings gray "QXMonoColor=Mono
"
settings skip "QXSkipBlank=ON
"
settings duplex "QXDuplex=DuplexNoTumble
"

for doc in text photo noise white; do
  [ -f "$work/$doc.ppm" ] || "$1/bin/qxtestchart" "$work/$doc.ppm" 2480 3508 "$doc*10" >/dev/null
  cat "$work/$doc.ppm" > /dev/null  # into the page cache
done

run() {  # run <label> <document> <settings>
  for mode in "" --pipe; do
    for build in $builds; do
      printf '%-38s %-28s ' "$1${mode:+ (pipe)}" "$build"
      "$build/bin/qxbenchrun" $mode --runs "$runs" "$work/$2.ppm" \
        "$build/bin/rastertoquorvex" -rc "$work/$3.rc" -pi "$paperinf"
    done
  done
}
builds="$*"
echo "page image: $((2480 * 3508 * 3)) bytes ($((2480 * 3508 * 3 / 1024)) KB); median of $runs runs"
run "colour text" text colour
run "gray text" text gray
run "colour photo" photo colour
run "gray photo" photo gray
run "colour noise" noise colour
run "gray noise" noise gray
run "white" white colour
run "white, blank skipping on" white skip
run "colour photo, long-edge duplex" photo duplex
run "colour text, long-edge duplex" text duplex
