// SPDX-License-Identifier: Apache-2.0
// Ghostscript's command line for a document.
#include "pages/renderargs.h"

namespace qx::pages {

using namespace qx::printjob;

namespace {

// An image is scaled to fit the page and centred on it: <width> <height>
// qxfit <x> <y> <w> <h>, the box in the clipping area that an image of that
// shape fills. Given to Ghostscript before the code that draws the image.
constexpr char kFitImage[] =
    "/qxfit { /qxh exch def /qxw exch def "
    "clippath pathbbox /qy1 exch def /qx1 exch def /qy0 exch def /qx0 exch def "
    "qx1 qx0 sub qxw div qy1 qy0 sub qxh div 2 copy gt { exch } if pop /qxs exch def "
    "qx0 qx1 qx0 sub qxw qxs mul sub 2 div add qy0 qy1 qy0 sub qxh qxs mul sub 2 div add "
    "qxw qxs mul qxh qxs mul } def";

// viewJPEG fills the clipping area's width or height: clipped to the box.
constexpr char kFitJpeg[] = "(/dev/stdin) dup viewJPEGgetsize qxfit rectclip viewJPEG showpage";

// viewpbm.ps reads the PNM header (pbmtypes) and makes the image dictionary
// (pbmsetup), which is drawn into the box. Its 8-bit image is widened to 16
// bits a sample when the maximum value needs them (a 16-bit PNG), the Decode
// array then mapping 0 ... maxv onto 0 ... 1.
constexpr char kFitPnm[] =
    "20 dict begin /pf (/dev/stdin) (r) file def "
    "pbmtypes pf token pop get pf exch exec "
    "maxv 255 gt { /bpc 16 def /rsize rsize 2 mul def } if pbmsetup "
    "dup /BitsPerComponent bpc put "
    "dup /Decode [ 0 1 bpc bitshift 1 sub maxv div invert { exch } if ncomp 1 sub { 2 copy } repeat ] put "
    "dup begin Width Height end qxfit 4 2 roll translate scale image showpage end";

// Ghostscript renders PDF and PostScript itself; text through its gslp.ps
// (the job name as the page heading), JPEG through its viewjpeg.ps and the
// PNM made of a PNG through its viewpbm.ps, the image's own size scaled to
// fit the page. The document is its standard input, the only file it may
// read.
}  // namespace

std::vector<std::string> RendererArgs(const PjpInfo& job, DocFormat format, const std::string& title) {
  std::string size = "-g" + std::to_string(job.nRasterWidth) + "x" + std::to_string(job.nRasterHeight);
  std::vector<std::string> args = {
      "-q", "-dSAFER", "--permit-file-read=/dev/stdin", "-dBATCH", "-dNOPAUSE",
      "-r" + std::to_string(kRenderDpi), size, "-dFIXEDMEDIA", "-dFitPage",
      // PostScript's own output must not mix with the pages.
      "-sstdout=%stderr"};
  switch (format) {
    case DocFormat::kText:
      args.insert(args.end(), {"--", "gslp.ps", title.empty() ? "-B" : "-b" + title, "/dev/stdin"});
      break;
    case DocFormat::kJpeg:
      args.insert(args.end(), {"viewjpeg.ps", "-c", kFitImage, kFitJpeg});
      break;
    case DocFormat::kPng:
      args.insert(args.end(), {"viewpbm.ps", "-c", kFitImage, kFitPnm});
      break;
    default: args.push_back("/dev/stdin"); break;
  }
  return args;
}

}  // namespace qx::pages
