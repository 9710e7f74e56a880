// SPDX-License-Identifier: Apache-2.0
// The PJL job header and trailer, and the PJL values of the job's codes.
//
// Header, every line ending in a bare LF:
//   ESC%-12345X "@PJL " [USERNAME, JOBNAME, LOGINUSER, JOB NAME from the
//   job's names] PAPER, BORDERLESS, the four margins, RENDERMODE,
//   PRINTQUALITY, DUPLEX, MEDIATYPE, SOURCETRAY (left out for the manual
//   tray), FIDELITY, "ENTER LANGUAGE=PWGRASTER", then the PWG Raster sync
//   word "RaS2".
// Trailer: ESC%-12345X ["@PJL EOJ NAME=" title CR LF] ESC%-12345X.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "printjob/output.h"
#include "printjob/pjpinfo.h"

namespace qx::printjob {

void WriteJobHeader(Output& out, const PjpInfo& job, const JobNames& names);
void WriteJobTrailer(Output& out, const JobNames& names);

// The PJL values of the job's codes, as the paper and media catalogues name
// them; each goes on its line before the line feed.
// After "@PJL SET PAPER="; "LETTER" for unknown ids.
std::string_view PaperText(std::int16_t paperType);
// After "@PJL SET MEDIATYPE="; "REGULAR" for unknown codes.
std::string_view MediaText(std::int16_t mediaType);
// After "@PJL SET SOURCETRAY="; nullopt for the manual tray (4), whose line
// is left out; "AUTO" for unknown codes.
std::optional<std::string_view> TrayText(std::int16_t paperSource);
// Envelopes and small papers get 1200 top and bottom margins instead of 300.
bool HasWideMargins(std::int16_t paperType);

}  // namespace qx::printjob
