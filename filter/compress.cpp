// The band buffer.
#include "compress.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "send.h"

unsigned char* Planes[4] = {};
std::uint64_t gOnePageByte = 0;

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kSmallPage = 4096;

std::size_t allocatedBytes = 0;

// Huge pages where the kernel offers them: one fault per 2 MiB instead of
// one per 4 KiB on first touch. Only whole huge pages are asked for, so the
// resident size stays that of the page image.
unsigned char* Allocate(std::size_t size) {
  std::size_t rounded = (size + kSmallPage - 1) / kSmallPage * kSmallPage;
  // posix_memalign, unlike aligned_alloc, takes a size that is not a whole
  // number of alignments.
  void* memory = nullptr;
  if (::posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
  std::size_t huge = size / kHugePage * kHugePage;
  if (huge > 0) ::madvise(memory, huge, MADV_HUGEPAGE);
  return static_cast<unsigned char*>(memory);
}

}  // namespace

int CreateBandBuf(std::uint64_t bytesPerLine, std::int16_t lines) {
  if (bytesPerLine == 0) {
    std::fputs("Invalid Parameter(s).\n", stderr);
    return 1;
  }
  gOnePageByte = bytesPerLine * static_cast<std::uint64_t>(std::int64_t{lines});
  if (Planes[0] && allocatedBytes == gOnePageByte) return 0;
  DestroyBandBuf();
  if (gOnePageByte > SIZE_MAX - kHugePage || !(Planes[0] = Allocate(gOnePageByte))) {
    std::fputs("ERROR: ", stderr);
    std::fputs("Insufficient memory!\n", stderr);
    MarkCopyLost();
    return 1;
  }
  allocatedBytes = gOnePageByte;
  return 0;
}

void DestroyBandBuf() {
  std::free(Planes[0]);
  Planes[0] = nullptr;
  allocatedBytes = 0;
}
