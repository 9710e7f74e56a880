// SPDX-License-Identifier: Apache-2.0
// Walking a JPEG file's marker segments up to its frame header, and its
// bytes for its end.
#include "pages/jpegframe.h"

#include <unistd.h>

#include <array>

namespace qx::pages {

namespace {

// The frame headers: SOF0 ... SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameHeader(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length: TEM and RST0 ... RST7.
bool StandsAlone(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

unsigned Big16(const unsigned char* bytes) { return static_cast<unsigned>(bytes[0]) << 8 | bytes[1]; }

bool ReadAt(int fd, unsigned char* to, std::size_t size, off_t at) {
  return ::pread(fd, to, size, at) == static_cast<ssize_t>(size);
}

}  // namespace

std::optional<ImageSize> JpegFrameSize(int fd) {
  std::array<unsigned char, 2> start{};
  if (!ReadAt(fd, start.data(), start.size(), 0) || start[0] != 0xFF || start[1] != 0xD8) return std::nullopt;
  off_t at = 2;
  for (;;) {
    unsigned char marker = 0;
    if (!ReadAt(fd, &marker, 1, at++) || marker != 0xFF) return std::nullopt;
    while (marker == 0xFF) {  // fill bytes before the marker
      if (!ReadAt(fd, &marker, 1, at++)) return std::nullopt;
    }
    if (StandsAlone(marker)) continue;
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // EOI or SOS first
    // Length (2), then for a frame: precision (1), height (2), width (2).
    std::array<unsigned char, 7> segment{};
    if (!ReadAt(fd, segment.data(), IsFrameHeader(marker) ? 7 : 2, at)) return std::nullopt;
    if (IsFrameHeader(marker)) return ImageSize{Big16(&segment[5]), Big16(&segment[3])};
    const unsigned length = Big16(segment.data());
    if (length < 2) return std::nullopt;
    at += length;
  }
}

bool JpegHasEnd(int fd) {
  std::array<unsigned char, 1 << 16> block{};
  bool scanning = false;
  unsigned char last = 0;
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), at);
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      const unsigned char byte = block[static_cast<std::size_t>(i)];
      if (last == 0xFF && byte == 0xDA) scanning = true;
      if (last == 0xFF && byte == 0xD9 && scanning) return true;
      last = byte;
    }
    at += got;
  }
}

}  // namespace qx::pages
