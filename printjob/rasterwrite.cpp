// SPDX-License-Identifier: Apache-2.0
// PWG Raster line encoder.
#include "printjob/rasterwrite.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qx::printjob {

namespace {

constexpr std::size_t kMinWorkBuf = 65536;
constexpr std::size_t kMaxRun = 128;

template <std::size_t kBpp>
bool SamePixel(const unsigned char* a, const unsigned char* b) {
  for (std::size_t i = 0; i < kBpp; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// How many of the pixel pairs (i, i+1), i = 0 .. limit-1, are equal before the
// first unequal pair. Pixels 0 .. limit must lie in the line. Compares eight
// bytes at a time: pixel i+1 equals pixel i for all i in a stretch exactly
// when every byte equals the byte one pixel further on.
std::size_t EqualPairs(const unsigned char* pixels, std::size_t bpp, std::size_t limit) {
  std::size_t bytes = limit * bpp;
  std::size_t k = 0;
  for (; k + 8 <= bytes; k += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, pixels + k, 8);
    std::memcpy(&b, pixels + k + bpp, 8);
    if (a != b) return (k + static_cast<std::size_t>(__builtin_ctzll(a ^ b)) / 8) / bpp;
  }
  while (k < bytes && pixels[k] == pixels[k + bpp]) ++k;
  return k / bpp;
}

// The runs of one line of `count` pixels of kBpp bytes, after the repeat byte.
// Specialised per pixel size so that pixel comparisons compile to a few
// byte compares.
template <std::size_t kBpp>
unsigned char* EncodeRuns(const unsigned char* pixels, std::size_t count, unsigned char* out) {
  const std::size_t last = count - 1;
  std::size_t p = 0;
  while (p < count) {
    const unsigned char* pixel = pixels + p * kBpp;
    if (p == last) {
      *out++ = 0;
      std::memcpy(out, pixel, kBpp);
      return out + kBpp;
    }
    if (SamePixel<kBpp>(pixel, pixel + kBpp)) {
      std::size_t run = 1 + EqualPairs(pixel, kBpp, std::min(kMaxRun - 1, last - p));
      *out++ = static_cast<unsigned char>(run - 1);
      std::memcpy(out, pixel, kBpp);
      out += kBpp;
      p += run;
      continue;
    }
    // A literal run ends before two equal pixels, after 128 pixels, or with
    // the last pixel of the line.
    std::size_t run = 1;
    std::size_t q = p + 1;
    const std::size_t end = std::min(last, p + kMaxRun);
    while (q < end && !SamePixel<kBpp>(pixels + q * kBpp, pixels + (q + 1) * kBpp)) ++q;
    run = q - p;
    if (q == last && run < kMaxRun) ++run;
    *out++ = static_cast<unsigned char>(257 - run);
    std::memcpy(out, pixel, run * kBpp);
    out += run * kBpp;
    p += run;
  }
  return out;
}

}  // namespace

bool ReserveWorkBuf(RasterEncoder* encoder) {
  std::size_t needed = std::max<std::size_t>(2 * std::size_t{encoder->nLineBytes}, kMinWorkBuf);
  if (encoder->nWorkBufSize >= needed) return true;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[needed]);
  if (!buffer) return false;
  encoder->pWorkBuf = std::move(buffer);
  encoder->nWorkBufSize = needed;
  return true;
}

long raster_write(RasterEncoder* encoder, const unsigned char* pixels) {
  if (!ReserveWorkBuf(encoder)) return -1;
  const std::size_t bpp = encoder->nPixelBytes;
  const std::size_t count = encoder->nLineBytes / bpp;
  unsigned char* start = encoder->pWorkBuf.get();
  unsigned char* out = start;
  *out++ = static_cast<unsigned char>(encoder->nLineCount - 1);
  if (count == 0) return 1;
  switch (bpp) {
    case 1: out = EncodeRuns<1>(pixels, count, out); break;
    case 3: out = EncodeRuns<3>(pixels, count, out); break;
    default: return -1;
  }
  return static_cast<long>(out - start);
}

}  // namespace qx::printjob
