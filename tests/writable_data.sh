#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The libraries hold no mutable state at namespace or function-static scope:
# no object of theirs lies in a writable data section (.data, .bss, .tdata,
# .tbss, .data.rel.local), but the few that the SIGTERM handler reaches, and
# the printer application's state of the library calls it takes the place of
# (requestlimits.h, spoolcopy.h, statesave.h, jobaccess.h, webguard.h,
# jobqueue.h), which have no data of their own.
#   writable_data.sh <static library>...
set -eu
allowed='g_cancelRequested|g_inputFd|g_nullFd|g_shutdownSignalled|g_papplActions|g_requests|g_spoolCopy|g_state|g_jobAccess|g_webGuard|g_queue|t_threadCalls'
found=$(for library in "$@"; do
  objdump -t -C "$library" |
    awk -v lib="$(basename "$library")" '
      $0 ~ / O / {
        for (i = 1; i <= NF; ++i) if ($i == "O") section = $(i + 1)
        if (section ~ /^\.(data|bss|tdata|tbss)(\.|$)/ && section !~ /^\.data\.rel\.ro/) print lib ": " $0
      }'
done | grep -v -e 'guard variable' -e 'DW\.ref' | grep -Ev "::($allowed)\$" || true)
if [ -n "$found" ]; then
  echo "writable data in the libraries:"
  echo "$found"
  exit 1
fi
echo "no writable data but the cancel flag's: $# libraries"
