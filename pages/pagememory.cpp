// Sealed memory files for the pages.
#include "pages/pagememory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace qx::pages {

using namespace qx::base;

PageMemory::~PageMemory() {
  for (const Block& block : blocks_) ::munmap(block.start, block.size);
}

void* PageMemory::Allocate(std::size_t size) {
  UniqueFd file(::memfd_create("qxrender-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid() || size == 0 || ::ftruncate(file.get(), static_cast<off_t>(size)) != 0 ||
      ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return nullptr;
  }
  void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (start == MAP_FAILED) return nullptr;
  try {
    blocks_.push_back({start, size, std::move(file)});
  } catch (const std::bad_alloc&) {
    ::munmap(start, size);
    return nullptr;
  }
  return start;
}

bool PageMemory::Free(void* block) {
  auto found = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.start == block; });
  if (found == blocks_.end()) return false;
  ::munmap(found->start, found->size);
  blocks_.erase(found);
  return true;
}

int PageMemory::FileStartingAt(const void* address) const {
  for (const Block& block : blocks_) {
    if (block.start == address) return block.file.get();
  }
  return -1;
}

}  // namespace qx::pages
