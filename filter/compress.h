// The band buffer: one whole page image, nRasterHeight lines of nBytesPerLine
// bytes (RGB). One buffer serves every page and copy of the job, because
// touching a fresh 26 MB buffer for every page costs more than the page.
#pragma once

#include <cstdint>

extern unsigned char* Planes[4];  // only the first plane is used
extern std::uint64_t gOnePageByte;

// Makes the buffer hold `lines` lines of `bytesPerLine`. Its contents are
// whatever the previous page left: the reader fills every byte of a page, with
// zeros where the input falls short. Returns 0, or 1 after "Invalid
// Parameter(s).\n" (0 bytes per line) or "ERROR: Insufficient memory!\n".
int CreateBandBuf(std::uint64_t bytesPerLine, std::int16_t lines);

// Releases the buffer; a second call does nothing.
void DestroyBandBuf();
