// SPDX-License-Identifier: Apache-2.0
// Ghostscript's command line for a document, as qxrender takes it: page
// images of exactly the job's raster size at 300 dpi, the document on
// standard input, -dSAFER kept. The LPRng wrapper and the printer
// application render with the same rules.
#pragma once

#include <string>
#include <vector>

#include "pages/docformat.h"
#include "printjob/pjpinfo.h"

namespace qx::pages {

// Page images are rendered at the printer's resolution.
inline constexpr int kRenderDpi = 300;

// Ghostscript's arguments (without the program name) for a document of
// `format`; `title` heads the pages of a text document.
std::vector<std::string> RendererArgs(const printjob::PjpInfo& job, DocFormat format, const std::string& title);

}  // namespace qx::pages
