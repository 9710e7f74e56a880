// The 1796-byte PWG Raster page header (PWG 5102.4). Numbers are 32-bit
// big-endian; strings are NUL-padded. Only these fields are set, every other
// byte is 0:
//     0 "PwgRaster"          128 "auto"
//   276, 280 resolution 300 x 300 dpi
//   352, 356 sheet width and height in points
//   372, 376 raster width and height in pixels
//   384 bits per colour 8; 388 bits per pixel 8 (gray) or 24 (RGB)
//   392 bytes per line; 400 colour space 18 (sGray) or 19 (sRGB)
//   420 number of colours 1 or 3
#pragma once

#include <array>
#include <cstdint>

#include "pjpinfo.h"

inline constexpr std::size_t kPwgHeaderSize = 1796;

using PwgHeader = std::array<unsigned char, kPwgHeaderSize>;

PwgHeader BuildPwgHeader(const PjpInfo& job);
