// SPDX-License-Identifier: Apache-2.0
// The input stream of PPM page images, one after another with nothing between
// them.
//
// Page header: optional comments ('#' where a token may begin, up to a CR or
// LF), then "P6", the width, the height and the maximum value, each followed
// by exactly one whitespace character. White space alone after the last page
// ends the input like its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/cancelcheck.h"

namespace qx::pages {

inline constexpr std::size_t kPpmTokenMax = 70;  // characters kept of a token

inline constexpr int kHeaderPage = 0;
inline constexpr int kHeaderEnd = 1;
inline constexpr int kHeaderBad = -1;

// The numbers of a page header; a field that is not a decimal number is
// empty. A number beyond 64 bits reads as UINT64_MAX.
struct PpmFields {
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::optional<std::uint64_t> maxValue;
};

// Scans one page header: 0 and the stream at the first pixel byte, 1 at the
// end of the input (or white space up to it), -1 for a malformed header or an
// input ending inside one. With `fields`, the header's numbers go there.
int ReadPpmFileHeader(std::FILE* fp, PpmFields* fields = nullptr, const base::CancelCheck& cancelled = {});

// Reads up to `size` bytes, going on after an interrupted read unless
// `cancelled` says so. Returns the bytes read.
std::size_t ReadBlock(std::FILE* fp, void* buffer, std::size_t size, const base::CancelCheck& cancelled = {});

// Pixels and lines of an image or of the job's raster.
struct ImageSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

enum class PixelRead {
  kWhole,     // every byte of the image was read
  kCutShort,  // the input ended inside the image, after some of its bytes
  kNoPixels,  // the input ended before the first byte of an image that has some
  kStopped,   // a cancel ended the reading
};

// Reads the pixel data of an `image` of RGB pixels into `page`, the raster of
// `raster` pixels: the image at the raster's top left corner, what lies
// beyond the raster's right or bottom edge read and left out, the area the
// image does not cover white (255). Exactly the image's bytes are taken from
// the input; where the input ends early, the rest of the page is white.
PixelRead ReadPageImage(std::FILE* fp, unsigned char* page, ImageSize raster, ImageSize image,
                        const base::CancelCheck& cancelled = {});

}  // namespace qx::pages
