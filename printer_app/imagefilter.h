// SPDX-License-Identifier: Apache-2.0
// JPEG and PNG images: rendered by Ghostscript as PDF and PostScript are
// (docfilter.h), with the same rules as the LPRng wrapper: a JPEG through its
// viewjpeg.ps, a PNG first converted into a PNM by netpbm's pngtopnm,
// confined as the renderer is. Registered for both formats in place of
// PAPPL's own image filters, whose PNG reader loops for ever on a damaged
// image, holding the printer.
#pragma once

#include <pappl/pappl.h>

// PAPPL's MIME filter callback.
bool RenderImage(pappl_job_t* job, pappl_device_t* device, void* data);
