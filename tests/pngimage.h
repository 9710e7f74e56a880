// SPDX-License-Identifier: Apache-2.0
// PNG images for the tests of the print path, written here byte by byte so
// that a test knows every pixel of what it prints; and the size an image's
// header says, for images the programs serve.
//
// A PNG is the signature "\x89PNG\r\n\x1A\n" and chunks: a 4-byte big-endian
// length, a 4-letter type, the data, and the CRC-32 of type and data. IHDR
// holds width, height (4 bytes each), bit depth, colour type, compression,
// filter and interlace method (1 byte each); IDAT holds a zlib stream of the
// lines, each after a filter byte (0: none); IEND ends the file. The zlib
// stream is header 0x78 0x01, "stored" deflate blocks (a byte 1 on the last
// block, else 0, then the block's length and its complement, 2 bytes each,
// little-endian, then the bytes themselves) and the Adler-32 of the data,
// big-endian.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace pngtest {

// The colour types of IHDR that the tests use.
inline constexpr int kGrayAlpha = 4, kRgb = 2, kRgbAlpha = 6;

inline void PutBig32(std::string* out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string Chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  PutBig32(&chunk, static_cast<std::uint32_t>(data.size()));
  chunk += type + data;
  PutBig32(&chunk, Crc32(type + data));
  return chunk;
}

inline std::string StoredZlib(const std::string& data) {
  constexpr std::size_t kMaxStored = 65535;
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    std::size_t size = std::min(kMaxStored, data.size() - at);
    bool last = at + size == data.size();
    out.push_back(last ? 1 : 0);
    for (std::uint32_t field : {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(~size & 0xFFFF)}) {
      out.push_back(static_cast<char>(field & 0xFF));
      out.push_back(static_cast<char>(field >> 8));
    }
    out += data.substr(at, size);
    at += size;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (char c : data) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(&out, (b << 16) | a);
  return out;
}

// A PNG of `lines`, `height` lines of samples as the colour type and bit
// depth lay them out (16-bit samples big-endian), without filter bytes.
inline std::string Png(int width, int height, int bitDepth, int colorType, const std::string& lines) {
  std::string header;
  PutBig32(&header, static_cast<std::uint32_t>(width));
  PutBig32(&header, static_cast<std::uint32_t>(height));
  header += {static_cast<char>(bitDepth), static_cast<char>(colorType), 0, 0, 0};
  const std::size_t lineSize = lines.size() / static_cast<std::size_t>(height);
  std::string filtered;
  for (std::size_t at = 0; at < lines.size(); at += lineSize) filtered += '\0' + lines.substr(at, lineSize);
  return "\x89PNG\r\n\x1A\n" + Chunk("IHDR", header) + Chunk("IDAT", StoredZlib(filtered)) + Chunk("IEND", "");
}

// The width and height a PNG's IHDR says, or {0, 0} when `png` does not
// start with the signature and an IHDR chunk.
struct PngSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PngSize&) const = default;
};
inline PngSize SizeOf(const std::string& png) {
  const std::string start = "\x89PNG\r\n\x1A\n" + std::string("\0\0\0\x0D", 4) + "IHDR";
  if (png.size() < start.size() + 8 || png.compare(0, start.size(), start) != 0) return {};
  auto big32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {big32(start.size()), big32(start.size() + 4)};
}

}  // namespace pngtest
