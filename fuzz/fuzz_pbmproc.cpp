// The page header scanner on an arbitrary input stream: every header it
// accepts is followed by a few pixel bytes, as in a job, then the next header.
#include <cstdint>
#include <cstdio>

#include "pbmproc.h"
#include "qxfile.h"

namespace {
constexpr std::size_t kPixelBytesPerPage = 12;
constexpr int kMaxPages = 1000;  // enough for any input libFuzzer makes
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FilePtr input(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
  if (!input) return 0;  // fmemopen refuses an empty buffer
  unsigned char pixels[kPixelBytesPerPage];
  for (int page = 0; page < kMaxPages; ++page) {
    int header = ReadPpmFileHeader(input.get());
    if (header != kHeaderPage) {
      if (header != kHeaderEnd && header != kHeaderBad) __builtin_trap();
      break;
    }
    std::size_t got = ReadBlock(input.get(), pixels, sizeof pixels);
    if (got > sizeof pixels) __builtin_trap();
  }
  return 0;
}
