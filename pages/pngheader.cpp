// SPDX-License-Identifier: Apache-2.0
// Reading a PNG file's header.
#include "pages/pngheader.h"

#include <unistd.h>

#include <array>
#include <string_view>

namespace qx::pages {

namespace {

// Signature (8), the chunk's length (4) and type (4), width and height (4
// each), bit depth, colour type (1 each).
constexpr std::size_t kHeadBytes = 26;
constexpr std::string_view kSignatureAndHeader("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
constexpr std::uint32_t kLargestSize = 0x7FFFFFFFu;

std::uint32_t Big32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The channels of a colour type at a bit depth it allows; 0 when it allows
// none such.
unsigned Channels(unsigned colourType, unsigned depth) {
  const bool byteDepth = depth == 8 || depth == 16;
  const bool anyDepth = byteDepth || depth == 1 || depth == 2 || depth == 4;
  switch (colourType) {
    case 0: return anyDepth ? 1 : 0;                // gray
    case 2: return byteDepth ? 3 : 0;               // RGB
    case 3: return anyDepth && depth != 16 ? 1 : 0;  // palette
    case 4: return byteDepth ? 2 : 0;               // gray and alpha
    case 6: return byteDepth ? 4 : 0;               // RGB and alpha
    default: return 0;
  }
}

}  // namespace

std::uint64_t PngHeader::RasterMb() const {
  constexpr int kMegabyteBits = 20;
  const std::uint64_t wholeMb = lineBytes >> kMegabyteBits;
  const std::uint64_t rest = lineBytes & ((std::uint64_t{1} << kMegabyteBits) - 1);
  return wholeMb * size.height + ((rest * size.height + (std::uint64_t{1} << kMegabyteBits) - 1) >> kMegabyteBits);
}

std::optional<PngHeader> PngHeaderOf(int fd) {
  std::array<unsigned char, kHeadBytes> head{};
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(head.data()), kSignatureAndHeader.size()) != kSignatureAndHeader) {
    return std::nullopt;
  }
  const std::uint32_t width = Big32(&head[16]), height = Big32(&head[20]);
  const unsigned depth = head[24], channels = Channels(head[25], head[24]);
  if (width == 0 || height == 0 || width > kLargestSize || height > kLargestSize || channels == 0) return std::nullopt;
  const std::uint64_t bits = std::uint64_t{width} * channels * depth;
  return PngHeader{{width, height}, (bits + 7) / 8};
}

}  // namespace qx::pages
