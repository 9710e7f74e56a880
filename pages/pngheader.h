// SPDX-License-Identifier: Apache-2.0
// What a PNG image's header (IHDR, the first chunk after the signature)
// tells before the image is converted: its size, and how many bytes its
// lines take once unpacked, as a converter that reads the whole image holds
// them.
#pragma once

#include <cstdint>
#include <optional>

#include "pages/jpegframe.h"

namespace qx::pages {

struct PngHeader {
  ImageSize size;
  std::uint64_t lineBytes = 0;  // one line unpacked, at its own depth and channels
  // All lines, in megabytes rounded up (the bytes would not fit 64 bits).
  std::uint64_t RasterMb() const;
};

// The header of the PNG file `fd` (read with pread, its offset left as it
// is); none when the file does not begin with the signature and a header
// PNG allows (sizes from 1 to 2^31 - 1, a known colour type at one of its
// depths).
std::optional<PngHeader> PngHeaderOf(int fd);

}  // namespace qx::pages
