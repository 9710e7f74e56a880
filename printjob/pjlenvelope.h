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

#include "printjob/output.h"
#include "printjob/pjpinfo.h"

namespace qx::printjob {

void WriteJobHeader(Output& out, const PjpInfo& job, const JobNames& names);
void WriteJobTrailer(Output& out, const JobNames& names);

// Text after "@PJL SET PAPER=", line feed included; "LETTER\n" for unknown ids.
const char* PaperText(std::int16_t paperType);
// Text after "@PJL SET MEDIATYPE="; "REGULAR\n" for unknown codes.
const char* MediaText(std::int16_t mediaType);
// Text after "@PJL SET SOURCETRAY="; null for the manual tray (4), whose line
// is left out; "AUTO\n" for unknown codes.
const char* TrayText(std::int16_t paperSource);
// Envelopes and small papers get 1200 top and bottom margins instead of 300.
bool HasWideMargins(std::int16_t paperType);

}  // namespace qx::printjob
