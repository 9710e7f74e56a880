// SPDX-License-Identifier: Apache-2.0
// The page header scanner on an arbitrary input stream: every header it
// accepts is followed by its pixel data, placed on a small raster as in a
// job, then the next header.
#include <cstdint>
#include <cstdio>

#include "base/filestream.h"
#include "pages/ppmstream.h"

using namespace qx::base;
using namespace qx::pages;

namespace {
constexpr std::size_t kPixelBytesPerPage = 12;
constexpr int kMaxPages = 1000;  // enough for any input libFuzzer makes
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FilePtr input(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
  if (!input) return 0;  // fmemopen refuses an empty buffer
  unsigned char pixels[kPixelBytesPerPage];
  for (int page = 0; page < kMaxPages; ++page) {
    PpmFields fields;
    int header = ReadPpmFileHeader(input.get(), &fields);
    if (header != kHeaderPage) {
      if (header != kHeaderEnd && header != kHeaderBad) __builtin_trap();
      break;
    }
    // Pages claim any size; the raster is 2 x 2.
    ImageSize image = fields.width && fields.height ? ImageSize{*fields.width, *fields.height} : ImageSize{2, 2};
    if (ReadPageImage(input.get(), pixels, {2, 2}, image) != PixelRead::kWhole) break;
  }
  return 0;
}
