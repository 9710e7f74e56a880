// The blank page test.
#include "qxRasterConv.h"

#include <cstring>

#include "compress.h"

// Decides whether a page is left out as blank. skipBlankPagePrint clears the blank mark and sets
// it again only if the setting is exactly ON and IsWhitePage finds nothing but 255; a null setting
// leaves the mark untouched.
bool IsWhitePage(const unsigned char* image, std::size_t size) {
  if (size < 4) return false;
  // Eight bytes at a time; a printed page usually fails within its first lines.
  constexpr std::uint64_t kWhite = ~std::uint64_t{0};
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, image + i, sizeof word);
    if (word != kWhite) return false;
  }
  // Checks the last size % 8 bytes: for size 20, bytes 16 to 19.
  for (; i < size; ++i) {
    if (image[i] != 255) return false;
  }
  return true;
}

std::int16_t skipBlankPagePrint(PjpInfo* pPjp, SendInfo* pSendInfo) {
  const char* setting = pPjp->pszSkipBlank;
  if (!setting) return 0;
  pSendInfo->nPageFlags &= static_cast<std::uint16_t>(~kPageBlank);
  if (std::strcmp(setting, "ON") != 0) return 0;
  std::int64_t size = std::int64_t{pPjp->nRasterHeight} * pPjp->nBytesPerLine;
  // The signed test must precede the cast, which would turn a negative size into a huge one.
  if (size < 4 || !IsWhitePage(Planes[0], static_cast<std::size_t>(size))) return 0;
  pSendInfo->nPageFlags |= kPageBlank;
  return 1;
}
