#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# What accepting one job costs the printer application as its queue grows:
# the seconds one Print-Job takes, from the client's start to its answer,
# with 3, 300 and 3000 jobs already queued on a paused printer. Each measured
# job is its own ipptool client on a new connection, as jobs from separate
# users come; the median and the slowest of them are reported per queue.
#   bench/job_accept.sh <program measured> [program that fills] [jobs measured per queue]
# The queue is filled by the second program (by default the first) through
# one client, then that server is killed (SIGKILL) and the measured one
# started on the same state file and spool, so that an old build is measured
# at 3000 queued without the hour it would take to fill its own queue.
# The printer is paused and its device a port nobody listens on, so that no
# job leaves the queue. Extra server options come from
# QX_BENCH_SERVER_OPTIONS (e.g. a limit on queued jobs raised above 3100).
# The programs find the qv7400 model through QX_TEST_PRINTERS_DIR (a copy of
# models/qv7400 here), as the build's test variants do, or their own
# printers root. State, socket, spool and logs live in a scratch folder;
# whatever server is left is killed however this ends. Needs ipptool
# (Debian: cups-ipp-utils).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
measured=${1:?usage: job_accept.sh <program measured> [program that fills] [jobs measured per queue]}
filler=${2:-$measured}
runs=${3:-15}
levels=${QX_BENCH_LEVELS:-3 300 3000}
command -v ipptool > /dev/null || { echo "job_accept: ipptool is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/job_accept.XXXXXX")
server=
stop_server() {  # a crash, so that nothing a clean stop does is measured
  if [ -n "$server" ]; then
    kill -KILL "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
    server=
  fi
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() {
  echo "job_accept: $*" >&2
  [ -s "$work/log" ] && tail -5 "$work/log" >&2
  exit 1
}

SNAP_COMMON=$work TMPDIR=$work HOME=$work QX_TEST_PRINTERS_DIR=$work/printers
export SNAP_COMMON TMPDIR HOME QX_TEST_PRINTERS_DIR
mkdir -p "$work/printers" "$work/spool" "$work/measured" "$work/filler"
# Both under the program's own name, which names the state file.
ln -s "$(realpath "$measured")" "$work/measured/quorvex-printer-app"
ln -s "$(realpath "$filler")" "$work/filler/quorvex-printer-app"
cp -R "$src/models/qv7400" "$work/printers/"
printf '%%!PS\nshowpage\n' > "$work/page.ps"

# start_server <program>: on a port it could take, the printer paused.
port=$((20000 + $$ % 20000))
start_server() {
  tries=0
  while :; do
    rm -f "$work/log"
    # shellcheck disable=SC2086 # the options are words
    "$1" server -o server-port=$port -o server-options=no-tls -o spool-directory="$work/spool" \
      -o log-file="$work/log" -o log-level=warn ${QX_BENCH_SERVER_OPTIONS:-} > "$work/server.out" 2>&1 &
    server=$!
    waited=0
    # ipptool, not a sub-command: one that finds no server starts its own.
    until ipptool -q "ipp://localhost:$port/ipp/print/bench" "$work/probe.test" 2> /dev/null; do
      if ! kill -0 "$server" 2> /dev/null; then
        wait "$server" 2> /dev/null || true
        server=
        grep -q 'is taken' "$work/server.out" || fail "the server did not start: $(cat "$work/server.out")"
        break
      fi
      [ $waited -lt 300 ] || fail "the server did not start within 30 seconds"
      sleep 0.1
      waited=$((waited + 1))
    done
    [ -z "$server" ] || break
    port=$((port + 1))
    tries=$((tries + 1))
    [ $tries -lt 20 ] || fail "no free port from $((port - tries)) to $port"
  done
  if ! ipptool -q "ipp://localhost:$port/ipp/print/bench" "$work/exists.test"; then
    "$1" add -u "ipp://localhost:$port" -d bench -v "socket://127.0.0.1:9" -m qv7400 ||
      fail "the printer could not be added"
  fi
  "$1" pause -u "ipp://localhost:$port" -d bench || fail "the printer could not be paused"
}

request() {  # request <name>: one Print-Job of the page
  cat <<EOF
{ NAME "$1" OPERATION Print-Job GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri \$uri
ATTR name requesting-user-name "bench"
ATTR name job-name "$1"
ATTR mimeMediaType document-format application/postscript
FILE "$work/page.ps"
STATUS successful-ok }
EOF
}
request one > "$work/one.test"
probe() {  # probe <statuses>: a Get-Printer-Attributes of the printer answered so
  printf '{ NAME "probe" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n'
  printf 'ATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\n'
  # shellcheck disable=SC2016 # $uri is ipptool's
  printf 'ATTR uri printer-uri $uri\n%s}\n' "$1"
}
probe "STATUS successful-ok STATUS client-error-not-found " > "$work/probe.test"
probe "STATUS successful-ok " > "$work/exists.test"
probe "ATTR keyword requested-attributes queued-job-count
STATUS successful-ok DISPLAY queued-job-count " > "$work/count.test"

queued=0
fill() {  # fill <jobs>: the queue up to that many, through one client
  rm -f "$work/fill.test"
  while [ $queued -lt "$1" ]; do
    request "fill$queued" >> "$work/fill.test"
    queued=$((queued + 1))
  done
  [ -s "$work/fill.test" ] || return 0
  ipptool -q "ipp://localhost:$port/ipp/print/bench" "$work/fill.test" || fail "the queue could not be filled to $1"
  # The jobs of the last second are in the journal beside the state file
  # until the next save, which an old build would not read: it is waited for.
  waited=0
  while [ -s "$work/quorvex-printer-app.state.jobs" ] && [ $waited -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
}

echo "seconds per accepted Print-Job, $runs jobs from one client each, paused printer"
echo "measured: $measured; queue filled by: $filler"
for level in $levels; do
  start_server "$work/filler/quorvex-printer-app"
  fill "$level"
  stop_server
  start_server "$work/measured/quorvex-printer-app"
  # What the measured server holds, to show that it read the whole queue.
  held=$(ipptool -t "ipp://localhost:$port/ipp/print/bench" "$work/count.test" | sed -n 's/.*queued-job-count (integer) = //p')
  rm -f "$work/times"
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(date +%s.%N)
    ipptool -q "ipp://localhost:$port/ipp/print/bench" "$work/one.test" || fail "a job was refused at $queued queued"
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }' >> "$work/times"
    queued=$((queued + 1))
    i=$((i + 1))
  done
  stop_server
  sort -n "$work/times" | awk -v level="$level" -v held="${held:-?}" '{ v[NR] = $1 }
    END { printf "%5d queued (%s by the server): median %.4f s, slowest %.4f s\n", level, held, v[int((NR + 1) / 2)], v[NR] }'
done
