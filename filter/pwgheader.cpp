// PWG Raster page header and the page operations.
#include "pwgheader.h"

#include <cstring>

#include "Mfunc.h"
#include "output.h"
#include "qxRasterConv.h"

namespace {

// Builds the PWG Raster page header from the job record and supplies the begin-page, end-page and
// send-data operations. BuildPwgHeader starts from zeros and places each number big-endian at a
// fixed offset. MBeginPage sends the result through pswrite unless skipBlankPagePrint leaves the
// page out.
constexpr std::uint32_t kResolution = 300;
constexpr std::uint32_t kColorSpaceGray = 18;
constexpr std::uint32_t kColorSpaceRgb = 19;

// Shifting gives the same bytes on any host: 300 (0x12C) is stored as 00 00 01 2C.
void PutBE32(PwgHeader& header, std::size_t offset, std::uint32_t value) {
  header[offset] = static_cast<unsigned char>(value >> 24);
  header[offset + 1] = static_cast<unsigned char>(value >> 16);
  header[offset + 2] = static_cast<unsigned char>(value >> 8);
  header[offset + 3] = static_cast<unsigned char>(value);
}

// 16-bit job fields are widened with their sign.
std::uint32_t Widen(std::int16_t value) { return static_cast<std::uint32_t>(std::int32_t{value}); }

}  // namespace

PwgHeader BuildPwgHeader(const PjpInfo& job) {
  PwgHeader header{};
  // Copies nine characters without a terminator; the zeroed array supplies it.
  std::memcpy(header.data(), "PwgRaster", 9);
  std::memcpy(header.data() + 128, "auto", 4);
  bool gray = job.nColorMode == 0;
  PutBE32(header, 276, kResolution);
  PutBE32(header, 280, kResolution);
  PutBE32(header, 352, Widen(job.nPaperWidth));
  PutBE32(header, 356, Widen(job.nPaperHeight));
  PutBE32(header, 372, Widen(job.nRasterWidth));
  PutBE32(header, 376, Widen(job.nRasterHeight));
  PutBE32(header, 384, 8);
  PutBE32(header, 388, gray ? 8 : 24);
  // At 8 bits per pixel a gray line has as many bytes as pixels; colour takes the record's own
  // line length.
  PutBE32(header, 392, gray ? Widen(job.nRasterWidth) : static_cast<std::uint32_t>(job.nBytesPerLine));
  PutBE32(header, 400, gray ? kColorSpaceGray : kColorSpaceRgb);
  PutBE32(header, 420, gray ? 1 : 3);
  return header;
}

std::int16_t MBeginPage(PjpInfo* pPjp, SendInfo* pSendInfo) {
  if (skipBlankPagePrint(pPjp, pSendInfo) == 1) return 0;
  PwgHeader header = BuildPwgHeader(*pPjp);
  // A skipped page or a zero result from pswrite leaves the count alone, and the function returns
  // 0 either way.
  if (pswrite(reinterpret_cast<const char*>(header.data()), header.size())) {
    ++pSendInfo->pPDev->nPageCount;
  }
  return 0;
}

std::int16_t MEndPage(PjpInfo*, SendInfo*) { return 0; }

std::int16_t MSendData() { return 0; }
