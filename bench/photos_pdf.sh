#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the benchmarks' photo document: 6 A4 pages of photograph-like JPEG
# images in a PDF, drawn by Ghostscript itself so that nothing is shipped or
# fetched. Each photo is a scene of smooth shadings (a sky, out-of-focus
# discs) and a few thousand small shaded spots for fine detail, saved as
# JPEG at quality 90; pdfwrite then places them, passing the JPEG data
# through as it is. The odd pages hold one photo over the whole page
# (1240x1754 pixels, 150 dpi), the even ones two landscape photos (1800x1350)
# with white margins. The same file comes out every time (fixed seeds).
#   bench/photos_pdf.sh <output.pdf>
set -eu
out=${1:?usage: photos_pdf.sh <output.pdf>}
command -v gs > /dev/null || { echo "photos_pdf: gs is needed" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/photos_pdf.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

# photo <seed> <width> <height> <file.jpg>: one point a pixel.
photo() {
  cat > "$scratch/scene.ps" << EOF
%!PS
$1 srand
/W $2 def /H $3 def
/rnd { rand 2147483647 div } def
/colour { [ rnd rnd rnd ] } def
/darker { [ exch { 0.35 mul } forall ] } def
/disc {  % x y radius inner outer
  /c1 exch def /c0 exch def /r exch def
  gsave translate newpath 0 0 r 0 360 arc clip
  << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [ r -0.3 mul r 0.3 mul 0 0 0 r ]
     /Function << /FunctionType 2 /Domain [ 0 1 ] /C0 c0 /C1 c1 /N 1.5 >> /Extend [ true true ] >> shfill
  grestore
} def
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [ 0 0 W 4 div H ]
   /Function << /FunctionType 2 /Domain [ 0 1 ] /C0 colour /C1 colour /N 1 >> /Extend [ true true ] >> shfill
60 { rnd W mul rnd H mul rnd W mul 0.15 mul 20 add colour dup darker disc } repeat
4000 { rnd W mul rnd H mul rnd 9 mul 2 add colour dup darker disc } repeat
showpage
EOF
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -dJPEGQ=90 -r72 -g"$2x$3" -dGraphicsAlphaBits=4 \
    -sOutputFile="$4" "$scratch/scene.ps"
}

# place <file.jpg> <width> <height> <x> <y> <w> <h>: the PostScript that
# draws the JPEG file as it is into the box.
place() {
  printf 'gsave %s %s translate %s %s scale /DeviceRGB setcolorspace\n' "$4" "$5" "$6" "$7"
  printf '<< /ImageType 1 /Width %s /Height %s /BitsPerComponent 8 /Decode [ 0 1 0 1 0 1 ]\n' "$2" "$3"
  printf '   /ImageMatrix [ %s 0 0 -%s 0 %s ] /DataSource (%s) (r) file /DCTDecode filter >> image grestore\n' \
    "$2" "$3" "$3" "$1"
}

{
  echo '%!PS'
  echo '<< /PageSize [ 595 842 ] >> setpagedevice'
  page=1
  while [ $page -le 6 ]; do
    if [ $((page % 2)) -eq 1 ]; then
      photo $((page * 7)) 1240 1754 "$scratch/p$page.jpg"
      place "$scratch/p$page.jpg" 1240 1754 0 0 595 842
    else
      photo $((page * 7)) 1800 1350 "$scratch/p${page}a.jpg"
      photo $((page * 7 + 1)) 1800 1350 "$scratch/p${page}b.jpg"
      place "$scratch/p${page}a.jpg" 1800 1350 30 431 535 401
      place "$scratch/p${page}b.jpg" 1800 1350 30 10 535 401
    fi
    echo showpage
    page=$((page + 1))
  done
} > "$scratch/document.ps"
gs -q -dSAFER --permit-file-read="$scratch/" -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$out" \
  "$scratch/document.ps"
