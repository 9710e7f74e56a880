// SPDX-License-Identifier: Apache-2.0
// The line encoder as a round trip: a decoder written here from the format
// description must give back exactly the encoded line, and the encoded length
// must stay within the bound the work buffer is sized for. The bytes must also
// be those of the tests' reference encoder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "jobref.h"
#include "printjob/rasterwrite.h"

using namespace qx::printjob;

namespace {

// Decodes the runs after the repeat byte; empty on any format error.
std::vector<unsigned char> DecodeRuns(const unsigned char* in, std::size_t size,
                                      std::size_t pixelBytes, std::size_t lineBytes) {
  std::vector<unsigned char> line;
  std::size_t at = 0;
  while (at < size) {
    unsigned n = in[at++];
    if (n == 128) return {};
    std::size_t pixels = n < 128 ? 1 : 257 - n;
    std::size_t bytes = pixels * pixelBytes;
    if (at + (n < 128 ? pixelBytes : bytes) > size) return {};
    if (n < 128) {
      for (unsigned i = 0; i <= n; ++i) line.insert(line.end(), in + at, in + at + pixelBytes);
      at += pixelBytes;
    } else {
      line.insert(line.end(), in + at, in + at + bytes);
      at += bytes;
    }
    if (line.size() > lineBytes) return {};
  }
  return line;
}

}  // namespace

// First byte: gray (odd) or colour; the rest: the line, cut to whole pixels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t pixelBytes = (data[0] & 1) ? 1 : 3;
  const std::size_t lineBytes = (size - 1) / pixelBytes * pixelBytes;
  if (lineBytes == 0) return 0;
  const unsigned char* pixels = data + 1;

  RasterEncoder encoder{static_cast<std::uint32_t>(lineBytes), 1, pixelBytes, nullptr, 0};
  long length = raster_write(&encoder, pixels);
  if (length < 2) __builtin_trap();
  // Worst case: every pixel alone between runs, one count byte per pixel.
  const std::size_t pixelCount = lineBytes / pixelBytes;
  const std::size_t bound = 1 + pixelCount * (pixelBytes + 1);
  if (static_cast<std::size_t>(length) > bound) __builtin_trap();
  if (static_cast<std::uint64_t>(length) > encoder.nWorkBufSize) __builtin_trap();

  const unsigned char* out = encoder.pWorkBuf.get();
  if (out[0] != 0) __builtin_trap();  // one line stands for itself
  std::vector<unsigned char> decoded =
      DecodeRuns(out + 1, static_cast<std::size_t>(length) - 1, pixelBytes, lineBytes);
  if (decoded.size() != lineBytes || std::memcmp(decoded.data(), pixels, lineBytes) != 0) {
    __builtin_trap();
  }
  std::string reference = qxref::EncodeLine(pixels, pixelCount, pixelBytes);
  if (reference.size() != static_cast<std::size_t>(length) ||
      std::memcmp(reference.data(), out, reference.size()) != 0) {
    __builtin_trap();
  }
  return 0;
}
