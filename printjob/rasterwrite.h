// SPDX-License-Identifier: Apache-2.0
// PWG Raster line compression.
//
// An encoded line is a repeat byte (the number of identical lines it stands
// for, minus 1), then runs until the line's pixels are used up:
//   n = 0..127    one pixel follows, repeated n + 1 times;
//   n = 129..255  257 - n pixels follow literally (2 to 128);
// a single pixel on its own is written as 0 and the pixel; 128 never occurs.
#pragma once

#include <cstdint>
#include <memory>

namespace qx::printjob {

struct RasterEncoder {
  std::uint32_t nLineBytes;   // bytes of one uncompressed line
  std::uint32_t nLineCount;   // lines the encoded line stands for (1)
  std::uint32_t nPixelBytes;  // 3 colour, 1 gray
  std::unique_ptr<unsigned char[]> pWorkBuf;
  std::uint64_t nWorkBufSize;
};

// Encodes one line into pWorkBuf and returns its length, repeat byte included,
// or -1 when the work buffer cannot be allocated.
long raster_write(RasterEncoder* encoder, const unsigned char* pixels);

// Makes sure the work buffer fits a line of nLineBytes; false when it cannot
// be allocated.
bool ReserveWorkBuf(RasterEncoder* encoder);

}  // namespace qx::printjob
