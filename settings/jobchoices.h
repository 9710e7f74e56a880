// A job's own choices in IPP's words, e.g.
// "copies=2,sides=two-sided-long-edge,media=Letter,print-color-mode=monochrome"
// (given with `lpr -Z`, or taken from an IPP request by the printer
// application), applied to a private copy of the model's settings for that
// job only.
//
//   copies=N                       Copies
//   multiple-document-handling=separate-documents-collated-copies | ...-uncollated-copies,
//   collate=true | false           Collate ON | OFF
//   sides=one-sided | two-sided-long-edge | two-sided-short-edge
//                                  QXDuplex None | DuplexNoTumble | DuplexTumble
//   media=<PWG size name or the model's PageSize keyword>      PageSize
//   media-type=<IPP media type or the model's MediaType keyword>  MediaType
//   media-source=auto | tray-1 | tray-2 | by-pass-tray | manual  InputSlot
//   print-color-mode=auto | color | monochrome     QXMonoColor
//   print-quality=draft | normal | high (or 3 | 4 | 5)  QXResolution
//   skip-blank-pages=true | false  QXSkipBlank ON | OFF
//
// Each is checked against the model's function list as the configuration
// tool checks it; anything else is refused, never ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/paramtable.h"

namespace qx::settings {

// The IPP value of the attribute `name` that stands for a settings keyword:
// the first one listed for it, else the keyword itself.
std::string IppWordOf(std::string_view name, std::string_view keyword);

// Applies the choices to `settings`, whose rows carry the model's function
// list. Empty on success, else why the first refused choice is refused.
std::string ApplyJobChoices(const std::vector<std::string>& choices, RcInfo* settings);

}  // namespace qx::settings
