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
#include <utility>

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

// Adler-32 of a run of bytes as its two sums, so that the checksum of
// many runs is combined from theirs: for X then Y (of `length` bytes),
// a = a(X) + a(Y) - 1 and b = b(X) + b(Y) + length * (a(X) - 1).
struct Adler {
  std::uint64_t a = 1, b = 0;
  static constexpr std::uint64_t kModulo = 65521;
  static Adler Of(const std::string& bytes) {
    Adler sum;
    for (char c : bytes) {
      sum.a = (sum.a + static_cast<unsigned char>(c)) % kModulo;
      sum.b = (sum.b + sum.a) % kModulo;
    }
    return sum;
  }
  void Append(const Adler& next, std::uint64_t length) {
    b = (b + next.b + length % kModulo * ((a + kModulo - 1) % kModulo)) % kModulo;
    a = (a + next.a + kModulo - 1) % kModulo;
  }
  std::uint32_t Value() const { return static_cast<std::uint32_t>(b << 16 | a); }
};

// Bits of a deflate stream, first bit lowest.
class DeflateBits {
 public:
  void Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i, value >>= 1) {
      byte_ |= static_cast<unsigned char>((value & 1u) << used_);
      if (++used_ == 8) Flush();
    }
  }
  // A code of deflate's fixed Huffman codes, which go highest bit first.
  void PutCode(std::uint32_t code, int count) {
    for (int i = count - 1; i >= 0; --i) Put(code >> i & 1u, 1);
  }
  void PutLiteral(unsigned char value) {
    if (value < 144) {
      PutCode(0x30u + value, 8);
    } else {
      PutCode(0x190u + value - 144, 9);
    }
  }
  // A copy of `length` (3 to 258) bytes from `distance` (1 to 4) back.
  void PutCopy(unsigned length, unsigned distance) {
    static constexpr unsigned kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    unsigned code = 28;
    while (kBase[code] > length) --code;
    const unsigned symbol = 257 + code;
    if (symbol < 280) {
      PutCode(symbol - 256, 7);
    } else {
      PutCode(0xC0u + symbol - 280, 8);
    }
    Put(length - kBase[code], kExtra[code]);
    PutCode(distance - 1, 5);
  }
  void PutEnd() { PutCode(0, 7); }
  std::string Take() {
    if (used_ > 0) Flush();
    return std::move(bytes_);
  }

 private:
  void Flush() {
    bytes_.push_back(static_cast<char>(byte_));
    byte_ = 0;
    used_ = 0;
  }
  std::string bytes_;
  unsigned char byte_ = 0;
  int used_ = 0;
};

// An 8-bit RGB PNG of one colour, its lines in one block of deflate's fixed
// codes, each line a filter byte, one pixel, and copies of the pixel before:
// a few hundred bytes a line, however many pixels the line unpacks to.
inline std::string OneColourPng(std::uint32_t width, std::uint32_t height, unsigned char red,
                                unsigned char green, unsigned char blue) {
  DeflateBits bits;
  bits.Put(1, 1);  // the last block
  bits.Put(1, 2);  // of fixed codes
  const std::uint64_t lineBytes = 1 + std::uint64_t{width} * 3;
  for (std::uint32_t y = 0; y < height; ++y) {
    bits.PutLiteral(0);  // no filter
    for (unsigned char sample : {red, green, blue}) bits.PutLiteral(sample);
    for (std::uint64_t left = lineBytes - 4; left > 0;) {
      std::uint64_t copy = std::min<std::uint64_t>(left, 258);
      if (left - copy > 0 && left - copy < 3) copy -= 3;  // what is left must make a copy too
      bits.PutCopy(static_cast<unsigned>(copy), 3);
      left -= copy;
    }
  }
  bits.PutEnd();
  std::string line(1, '\0');
  for (std::uint32_t x = 0; x < width; ++x) {
    line += {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
  }
  const Adler ofLine = Adler::Of(line);
  Adler sum;
  for (std::uint32_t y = 0; y < height; ++y) sum.Append(ofLine, lineBytes);
  std::string zlib = "\x78\x01" + bits.Take();
  PutBig32(&zlib, sum.Value());
  std::string header;
  PutBig32(&header, width);
  PutBig32(&header, height);
  header += {8, static_cast<char>(kRgb), 0, 0, 0};
  return "\x89PNG\r\n\x1A\n" + Chunk("IHDR", header) + Chunk("IDAT", zlib) + Chunk("IEND", "");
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
