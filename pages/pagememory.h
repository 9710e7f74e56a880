// SPDX-License-Identifier: Apache-2.0
// The memory Ghostscript draws pages into: shared, so that the page channel
// can hand it to the reader instead of copying 26 MB a page through a pipe.
#pragma once

#include <cstddef>
#include <optional>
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
  // there is no memory. A block given back last of the same size is given
  // out again as it is, memory files and all: Ghostscript gives its page
  // back and asks for one as large again when a document sets its page
  // up, and a memory file's pages, made anew, cost more than the drawing of
  // a page of text.
  void* Allocate(std::size_t size);
  // Gives back a block of Allocate; false for any other address. Kept for
  // the next Allocate of its size until another is asked for.
  bool Free(void* block);
  // The memory file of the block that begins at `address`, or -1.
  int FileStartingAt(const void* address) const;

  // Hands out the memory file of the block that begins at `address` and
  // puts a second one in its place, at the same address, holding what the
  // block held when the second one was made: the two take turns, so that
  // the next page is drawn while a reader prints this one. The mappings
  // move with their pages, so no page of memory is touched again. The file
  // handed out, or -1 for an unknown address or no memory for the second.
  int TurnOver(void* address);

 private:
  struct Block {
    void* start;
    std::size_t size;
    base::UniqueFd file;
    void* spareStart = nullptr;  // the other file's mapping, once made
    base::UniqueFd spareFile;
  };
  static bool MakeSpare(Block& block);
  static void Unmap(const Block& block);
  void DropGivenBack();
  std::vector<Block> blocks_;
  std::optional<Block> givenBack_;
};

}  // namespace qx::pages
