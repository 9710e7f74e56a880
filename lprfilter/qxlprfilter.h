// SPDX-License-Identifier: Apache-2.0
// qxlprfilter_<model>: the LPRng input filter (":if=") of one printer model.
//
// LPRng gives it the job on standard input, its options on the command line
// and the printer (a device file or a network connection) on standard output;
// what it writes on standard error goes to the queue's status log. PDF,
// PostScript, text, JPEG and PNG are rendered by Ghostscript into page images
// of exactly the raster size that the model's paper info file gives for the
// current PageSize (gzip-compressed documents are unpacked first, PNG images
// converted by netpbm's pngtopnm, both confined as the renderer is); PPM page
// images go to the filter untouched. The filter runs with the model's
// settings and paper info files, OWNER and TITLE set from the job's user and
// name. The exit status is one of lprstatus.h.
#pragma once

#include <string>

// The program name's prefix; the model follows it.
inline constexpr char kLprFilterPrefix[] = "qxlprfilter_";
// The model named by the program name, or an empty string (with a message on
// standard error) when the name holds none that can be used.
std::string LprFilterModel(const char* programName);

int QxLprFilterMain(int argc, char** argv);
