// SPDX-License-Identifier: Apache-2.0
// What a JPEG image's markers tell before it is rendered: Ghostscript fills
// whatever its data does not hold with grey and calls the page whole, so
// that a file cut short would print as if it were the image, and a small
// file claiming a vast frame (SOFn) would make pages of nothing at great
// cost.
#pragma once

#include <cstdint>
#include <optional>

namespace qx::pages {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The frame's size in the JPEG file `fd` (read with pread, its offset left
// as it is); none when the file ends, or its scan begins, before a frame
// header.
std::optional<ImageSize> JpegFrameSize(int fd);

// Whether the JPEG file `fd` has its end marker (EOI) after the start of its
// first scan (SOS), as a whole image has; within a scan's coded data a 0xFF
// byte is always followed by 0x00 or a restart marker, so that no EOI can
// be found there by chance.
bool JpegHasEnd(int fd);

}  // namespace qx::pages
