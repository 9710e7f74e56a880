#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# One bounded fuzz run of a target: its regression inputs once each, then new
# inputs for <seconds>, starting from its seed corpus. The seeds in the source
# tree are only read; what the run adds goes to <work>/<name>/corpus.
#   run.sh <fuzzer> <fuzz source dir> <name> <seconds> <work dir> [libFuzzer options]
set -eu
fuzzer=$1 src=$2 name=$3 seconds=$4 work=$5/$3
shift 5

case $name in
  ppmstream|sharedpages|filter) dict=$src/dict/ppm.dict ;;
  rcfile|funclist|qxprintconf) dict=$src/dict/settings.dict ;;
  snmpreply) dict=$src/dict/snmp.dict ;;
  *) dict= ;;
esac
set -- ${dict:+-dict=$dict} -timeout=10 -close_fd_mask=3 "$@"

mkdir -p "$work/corpus" "$work/artifacts"
regressions=$src/regressions/$name
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
  "$fuzzer" "$@" "$regressions"/*
fi
exec "$fuzzer" "$@" -max_total_time="$seconds" -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$src/corpus/$name"
