// SPDX-License-Identifier: Apache-2.0
// Sealed memory files for the pages.
#include "pages/pagememory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qx::pages {

using namespace qx::base;

namespace {

// An unnamed memory file of `size` bytes, sealed against changing its size.
UniqueFd SealedFile(std::size_t size) {
  UniqueFd file(::memfd_create("qxrender-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid() || size == 0 || ::ftruncate(file.get(), static_cast<off_t>(size)) != 0 ||
      ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return {};
  }
  return file;
}

// Makes the pages of a new mapping at once rather than at each first touch,
// which costs the kernel more; a kernel without the advice (before 5.14)
// makes them at the touch as before.
void MakePages(void* start, std::size_t size) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  ::madvise(start, size, MADV_POPULATE_WRITE);
}

// The mappings move a piece at a time through a gap of this size, so that
// swapping two pages' places asks for little more address space than the
// two pages (the renderer's address space is limited).
constexpr std::size_t kMovePiece = std::size_t{2} << 20;

// Moves `size` bytes of mapping from `from` to `to` (a gap, or mapped
// memory given up); false when the kernel refused.
bool Move(void* from, void* to, std::size_t size) {
  return ::mremap(from, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, to) != MAP_FAILED;
}

// Exchanges the mappings at `a` and `b`, `size` bytes each, a piece at a
// time through a gap the kernel picks.
bool Exchange(void* a, void* b, std::size_t size) {
  auto* left = static_cast<unsigned char*>(a);
  auto* right = static_cast<unsigned char*>(b);
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t whole = (size + pageSize - 1) / pageSize * pageSize;
  for (std::size_t done = 0; done < whole;) {
    const std::size_t piece = std::min(kMovePiece, whole - done);
    void* gap = ::mmap(nullptr, piece, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (gap == MAP_FAILED) return false;
    if (!Move(left + done, gap, piece)) return false;
    if (!Move(right + done, left + done, piece)) {
      Move(gap, left + done, piece);  // nothing left unmapped where pages are drawn
      return false;
    }
    if (!Move(gap, right + done, piece)) return false;
    done += piece;
  }
  return true;
}

}  // namespace

PageMemory::~PageMemory() {
  for (const Block& block : blocks_) Unmap(block);
  DropGivenBack();
}

void PageMemory::Unmap(const Block& block) {
  ::munmap(block.start, block.size);
  if (block.spareStart) ::munmap(block.spareStart, block.size);
}

void* PageMemory::Allocate(std::size_t size) {
  if (givenBack_ && givenBack_->size == size) {
    try {
      blocks_.push_back(std::move(*givenBack_));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    givenBack_.reset();
    return blocks_.back().start;
  }
  // The renderer's address space is limited: what it gave back goes first.
  DropGivenBack();
  UniqueFd file = SealedFile(size);
  if (!file.valid()) return nullptr;
  void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (start == MAP_FAILED) return nullptr;
  try {
    blocks_.push_back({start, size, std::move(file), nullptr, {}});
  } catch (const std::bad_alloc&) {
    ::munmap(start, size);
    return nullptr;
  }
  MakePages(start, size);
  return start;
}

void PageMemory::DropGivenBack() {
  if (givenBack_) Unmap(*givenBack_);
  givenBack_.reset();
}

bool PageMemory::Free(void* block) {
  auto found = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.start == block; });
  if (found == blocks_.end()) return false;
  DropGivenBack();
  givenBack_.emplace(std::move(*found));
  blocks_.erase(found);
  return true;
}

int PageMemory::FileStartingAt(const void* address) const {
  for (const Block& block : blocks_) {
    if (block.start == address) return block.file.get();
  }
  return -1;
}

bool PageMemory::MakeSpare(Block& block) {
  UniqueFd file = SealedFile(block.size);
  if (!file.valid()) return false;
  void* start = ::mmap(nullptr, block.size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (start == MAP_FAILED) return false;
  MakePages(start, block.size);
  // Whatever Ghostscript keeps in the block besides the page comes along.
  std::memcpy(start, block.start, block.size);
  block.spareStart = start;
  block.spareFile = std::move(file);
  return true;
}

int PageMemory::TurnOver(void* address) {
  auto found = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.start == address; });
  if (found == blocks_.end()) return -1;
  Block& block = *found;
  if (!block.spareStart && !MakeSpare(block)) return -1;
  if (!Exchange(block.start, block.spareStart, block.size)) return -1;
  std::swap(block.file, block.spareFile);
  return block.spareFile.get();
}

}  // namespace qx::pages
