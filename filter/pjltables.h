// The PJL values of the job's paper, media type and tray codes.
#pragma once

#include <cstdint>

// Text after "@PJL SET PAPER=", line feed included; "LETTER\n" for unknown ids.
const char* PaperText(std::int16_t paperType);
// Text after "@PJL SET MEDIATYPE="; "REGULAR\n" for unknown codes.
const char* MediaText(std::int16_t mediaType);
// Text after "@PJL SET SOURCETRAY="; null for the manual tray (4), whose line
// is left out; "AUTO\n" for unknown codes.
const char* TrayText(std::int16_t paperSource);
// Envelopes and small papers get 1200 top and bottom margins instead of 300.
bool HasWideMargins(std::int16_t paperType);
