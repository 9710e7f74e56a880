// SPDX-License-Identifier: Apache-2.0
// PDF and PostScript documents: rendered by Ghostscript into page images at
// the job's paper size and 300 dpi, with the same rules as the LPRng
// wrapper, and printed through the same job as raster documents.
#pragma once

#include <pappl/pappl.h>

#include "pages/docformat.h"

// PAPPL's MIME filter callback.
bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data);

struct AppContext;

// Renders the open document `documentFd` of `format` (PDF, PostScript, a
// JPEG, or the PNM made of a PNG as kPng) into the job, within the
// renderer's limits and the renderers at once of `context`.
bool RenderJobDocument(pappl_job_t* job, pappl_device_t* device, const AppContext& context, int documentFd,
                       qx::pages::DocFormat format);
