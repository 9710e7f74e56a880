// The memory Ghostscript draws pages into: shared, so that the page channel
// can hand it to the reader instead of copying 26 MB a page through a pipe.
#pragma once

#include <cstddef>
#include <vector>

#include "base/uniquefd.h"

namespace qx::pages {

class PageMemory {
 public:
  PageMemory() = default;
  ~PageMemory();
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;

  // A block of `size` bytes in an unnamed memory file, sealed against
  // shrinking and growing so that a reader may map it safely; null when
  // there is no memory.
  void* Allocate(std::size_t size);
  // Gives back a block of Allocate; false for any other address.
  bool Free(void* block);
  // The memory file of the block that begins at `address`, or -1.
  int FileStartingAt(const void* address) const;

 private:
  struct Block {
    void* start;
    std::size_t size;
    base::UniqueFd file;
  };
  std::vector<Block> blocks_;
};

}  // namespace qx::pages
