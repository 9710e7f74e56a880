#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Two PDF documents, a text manual of 38 pages (bzip2's) and 6 pages of JPEG
# photographs (made by photos_pdf.sh beside this script), each printed A4 in
# colour at 300 dpi through the printer application to a file device on
# /dev/null, against Ghostscript alone rendering the same pages to 8-bit
# sRGB PWG Raster into /dev/null, in paired runs.
# The job's wall time is the server's own, from starting the job (the
# document spooled) until it completed, as its log says; its CPU time is what
# the server and its children (the renderer) used meanwhile. Reports the
# medians of each and their ratios.
#   bench/printer_app_pdf.sh <quorvex-printer-app> [runs]
# Method: on a quiet machine (nothing else building or running; on a shared
# one, each run taken under one lock that every heavy job takes), 7 or more
# paired runs. To compare two renderers, run this script once with each
# qxrender beside the program, one right after the other.
# The program must find the qv7400 model below its printers root (e.g. a
# Release build with -DQX_PRINTERS_DIR=<dir> holding a copy of models/qv7400).
# Its server runs with its state, socket, spool and log in a scratch folder,
# on a free port of localhost, and is stopped with SIGTERM however this ends.
# Needs gs, GNU time (Debian: time), the manual (Debian: bzip2-doc) and
# coreutils' fractional sleep.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
app=${1:?usage: printer_app_pdf.sh <quorvex-printer-app> [runs]}
runs=${2:-7}
document=/usr/share/doc/bzip2/manual.pdf.gz
for tool in gs /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "printer_app_pdf: $tool is needed" >&2; exit 1; }
done
[ -f "$document" ] || { echo "printer_app_pdf: $document is missing (Debian: bzip2-doc)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/printer_app_pdf.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() {
  echo "printer_app_pdf: $*" >&2
  for file in "$work/log" "$work/server.out"; do
    [ -s "$file" ] && tail -5 "$file" >&2
  done
  exit 1
}

# PAPPL keeps its state and control socket in SNAP_COMMON and any other
# scratch file in TMPDIR, and the IPP client library makes ~/.cups for a user
# other than root: all in the work folder, away from a real server.
SNAP_COMMON=$work TMPDIR=$work HOME=$work
export SNAP_COMMON TMPDIR HOME
gzip -dc "$document" > "$work/manual.pdf"
"$src/bench/photos_pdf.sh" "$work/photos.pdf"
"$app" drivers | grep -q '^qv7400 ' || fail "$app offers no qv7400 driver: no model files below its printers root"

median() {  # median <file> <column>
  cut -d ' ' -f "$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# CPU seconds of the server and its reaped children so far.
server_cpu() {
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13 + $14 + $15) / tick }' \
    "/proc/$server/stat"
}
# Seconds since midnight of a log line's "[YYYY-MM-DDTHH:MM:SS.mmmZ]".
log_time() {
  sed -n "s/^. \[[0-9-]*T\([0-9:.]*\)Z\] \[Job $1\] $2.*/\1/p" "$work/log" | head -n 1 |
    awk -F: '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 }'
}

# A port that the server could take: PAPPL carries on without a listener it
# cannot make, so its log tells.
port=$((20000 + $$ % 20000))
tries=0
while :; do
  rm -f "$work/log"
  "$app" server -o server-port=$port -o server-options=no-tls -o spool-directory="$work/spool" \
    -o log-file="$work/log" -o log-level=info > "$work/server.out" 2>&1 &
  server=$!
  waited=0
  until grep -q 'Starting system' "$work/log" 2> /dev/null; do
    kill -0 "$server" 2> /dev/null || fail "the server did not start"
    [ $waited -lt 100 ] || fail "the server did not start within 10 seconds"
    sleep 0.1
    waited=$((waited + 1))
  done
  grep -q 'Address already in use' "$work/log" || break
  kill -TERM "$server"
  wait "$server" || true
  server=
  port=$((port + 1))
  tries=$((tries + 1))
  [ $tries -lt 20 ] || fail "no free port from $((port - tries)) to $port"
done

# Through the port, as an IPP client does: no sub-command can start a
# server of its own when this one is gone.
printer=ipp://localhost:$port/ipp/print/bench
"$app" add -u "ipp://localhost:$port" -d bench -v "file:///dev/null" -m qv7400 ||
  fail "the printer could not be added"

print_once() {  # print_once <document> <pages>
  before=$(server_cpu)
  job=$("$app" submit -u "$printer" -o print-color-mode=color -o media=iso_a4_210x297mm "$work/$1") ||
    fail "the job was refused"
  job=${job##*-}
  # The log, not a client: a client started every few milliseconds would
  # take the cores the job runs on.
  until grep -q "\[Job $job\] \(Completed\|Aborted\|Canceled\)" "$work/log"; do
    kill -0 "$server" 2> /dev/null || fail "the server ended during job $job"
    sleep 0.01
  done
  after=$(server_cpu)
  grep -q "\[Job $job\] Completed, job-impressions-completed=$2\.\$" "$work/log" ||
    fail "job $job did not print $2 pages"
  start=$(log_time "$job" "Starting print job") end=$(log_time "$job" "Completed")
  awk -v s="$start" -v e="$end" -v b="$before" -v a="$after" \
    'BEGIN { w = e - s; if (w < 0) w += 86400; printf "%.3f %.3f\n", w, a - b }' >> "$work/app.times"
}

render_once() {  # render_once <document>
  /usr/bin/time -f '%e %U %S' -o "$work/time" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r300 \
    -sPAPERSIZE=a4 -dFIXEDMEDIA -sColorConversionStrategy=RGB -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
    -sOutputFile=/dev/null "$work/$1" 2> "$work/gs.err" || { cat "$work/gs.err" >&2; fail "gs failed"; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >> "$work/gs.times"
}

# Ghostscript's pages are what the comparison says: 8 bits of sRGB (colour
# space 19, 24 bits a pixel), the A4 raster at 300 dpi.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r300 -sPAPERSIZE=a4 -dFIXEDMEDIA \
  -sColorConversionStrategy=RGB -dcupsColorSpace=19 -dcupsBitsPerColor=8 -dLastPage=1 \
  -sOutputFile="$work/page1.pwg" "$work/manual.pdf" 2> /dev/null
# shellcheck disable=SC2046 # the header's numbers, one word each
set -- $(od -A n -t u4 --endian=big -j 376 -N 32 "$work/page1.pwg")
[ "$1 $2 $4 $5 $8" = "2479 3508 8 24 19" ] || fail "gs made no 8-bit sRGB A4 page: $*"

# bench <document> <pages>
bench() {
  rm -f "$work/app.times" "$work/gs.times"
  i=0
  while [ $i -lt "$runs" ]; do
    print_once "$1" "$2"
    render_once "$1"
    i=$((i + 1))
  done
  aw=$(median "$work/app.times" 1) ac=$(median "$work/app.times" 2)
  gw=$(median "$work/gs.times" 1) gc=$(median "$work/gs.times" 2)
  echo "$1, $2 pages, A4, 300 dpi, colour; medians of $runs paired runs"
  printf '%-44s wall %6.3f s, CPU %6.3f s\n' "quorvex-printer-app to file:///dev/null" "$aw" "$ac"
  printf '%-44s wall %6.3f s, CPU %6.3f s\n' "gs -sDEVICE=pwgraster alone to /dev/null" "$gw" "$gc"
  awk -v aw="$aw" -v ac="$ac" -v gw="$gw" -v gc="$gc" \
    'BEGIN { printf "ratio: wall %.2f, CPU %.2f\n", aw / gw, ac / gc }'
}
bench manual.pdf 38
bench photos.pdf 6
