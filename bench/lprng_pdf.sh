#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The LPRng path on two PDF documents, A4, colour, 300 dpi: a text manual of
# 38 pages (bzip2's) and 6 pages of JPEG photographs (made by photos_pdf.sh
# beside this script). The input filter qxlprfilter_qv7400 from the document
# to the printer's bytes, against Ghostscript's own PWG Raster device alone
# on the same document. Paired runs (one of each in turn); prints, for each
# document, the median wall and CPU times of each and their ratios.
#   bench/lprng_pdf.sh <build dir> [runs]
# The build dir is a Release build (cmake --preset bench); its printers root
# gets a fresh copy of the bundled model. Needs gs, GNU time (Debian: time)
# and the manual (Debian: bzip2-doc).
#
# Method: wall and CPU time are GNU time's for the whole process tree (the
# wrapper, the renderer and the filter; user plus system time), so the CPU
# ratio counts every process of the path. On a quiet machine (nothing else
# building or running; on a shared one, each run taken under one lock that
# every heavy job takes), 7 or more paired runs. To compare two renderers,
# run this script once with each qxrender in the build's bin folder, one
# right after the other. Where the time goes: perf record -g over the same
# command (sh -c "qxlprfilter_qv7400 ... < document"), perf report --sort
# comm,dso,sym: the renderer's and the filter's shares, Ghostscript's page
# erasing (memset) among them.
set -eu
build=${1:?usage: lprng_pdf.sh <build dir> [runs]}
runs=${2:-7}
src=$(cd "$(dirname "$0")/.." && pwd)
document=/usr/share/doc/bzip2/manual.pdf.gz
for tool in gs /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "lprng_pdf: $tool is needed" >&2; exit 1; }
done
[ -f "$document" ] || { echo "lprng_pdf: $document is missing (Debian: bzip2-doc)" >&2; exit 1; }

root=$(sed -n 's/^QX_PRINTERS_DIR:PATH=//p' "$build/CMakeCache.txt")
mkdir -p "$root"
rm -rf "$root/qv7400"
cp -R "$src/models/qv7400" "$root/qv7400"
work=$(mktemp -d "${TMPDIR:-/tmp}/lprng_pdf.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
gzip -dc "$document" > "$work/manual.pdf"
"$src/bench/photos_pdf.sh" "$work/photos.pdf"
# The model comes from the program's name; the filter lies beside the real one.
ln -s "$(cd "$build/bin" && pwd)/qxlprfilter" "$work/qxlprfilter_qv7400"

measure() {  # measure <times file> <command...>: appends "wall cpu"
  file=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > /dev/null 2> "$work/err" ||
    { cat "$work/err" >&2; echo "lprng_pdf: $1 failed" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >> "$file"
}
median() {  # median <file> <column>
  cut -d ' ' -f "$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench <document> <pages>
bench() {
  rm -f "$work/lprng" "$work/gs"
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$work/lprng" sh -c "'$work/qxlprfilter_qv7400' -nbench -J${1%.pdf} < '$work/$1'"
    measure "$work/gs" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r300 -sPAPERSIZE=a4 -dFIXEDMEDIA \
      -sColorConversionStrategy=RGB -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=- "$work/$1"
    i=$((i + 1))
  done
  lw=$(median "$work/lprng" 1) lc=$(median "$work/lprng" 2)
  gw=$(median "$work/gs" 1) gc=$(median "$work/gs" 2)
  echo "$1, $2 pages, A4, 300 dpi, colour; medians of $runs paired runs"
  printf '%-40s wall %6.3f s, CPU %6.3f s\n' "qxlprfilter_qv7400 (LPRng path)" "$lw" "$lc"
  printf '%-40s wall %6.3f s, CPU %6.3f s\n' "gs -sDEVICE=pwgraster alone" "$gw" "$gc"
  awk -v lw="$lw" -v lc="$lc" -v gw="$gw" -v gc="$gc" \
    'BEGIN { printf "ratio: wall %.2f, CPU %.2f\n", lw / gw, lc / gc }'
}
bench manual.pdf 38
bench photos.pdf 6
