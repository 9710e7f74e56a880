// The size a JPEG image claims in its frame header (SOFn), read before the
// image is rendered: Ghostscript fills whatever the data does not hold, so
// that a small file claiming a vast frame would make pages of nothing at
// great cost.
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

}  // namespace qx::pages
