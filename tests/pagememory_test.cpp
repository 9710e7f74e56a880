// SPDX-License-Identifier: Apache-2.0
// Tests of the renderer's page memory taking turns with a second memory
// file, and of the page channel's reader on pages that come in turns from
// two memories: what each file holds, what is read where.
#include "pages/pagememory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/uniquefd.h"
#include "pages/pagechannel.h"
#include "pages/sharedpages.h"

using namespace qx::base;
using namespace qx::pages;

namespace {

// The bytes of a memory file from its start.
std::string FileBytes(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  return ::pread(fd, bytes.data(), size, 0) == static_cast<ssize_t>(size) ? bytes : std::string();
}

// Sizes of one piece of moving and of several, the last a part of a page.
TEST(PageMemory, TurnsHandOutTheDrawnFileAndBringBackTheOtherAtTheSameAddress) {
  for (std::size_t size : {std::size_t{4096 * 3 + 17}, std::size_t{(5u << 20) + 1001}}) {
    SCOPED_TRACE(size);
    PageMemory memory;
    auto* block = static_cast<unsigned char*>(memory.Allocate(size));
    ASSERT_NE(block, nullptr);
    const int first = memory.FileStartingAt(block);
    std::memset(block, 'a', size);

    const int handed = memory.TurnOver(block);
    EXPECT_EQ(handed, first);
    EXPECT_NE(memory.FileStartingAt(block), first);
    // The second file began as a copy of the block; drawing into it leaves
    // the page handed out as it was.
    EXPECT_EQ(block[size - 1], 'a');
    std::memset(block, 'b', size);
    EXPECT_EQ(FileBytes(handed, size), std::string(size, 'a'));
    EXPECT_EQ(FileBytes(memory.FileStartingAt(block), size), std::string(size, 'b'));

    // The next turn hands out the second and brings the first back.
    const int second = memory.TurnOver(block);
    EXPECT_NE(second, first);
    EXPECT_EQ(memory.FileStartingAt(block), first);
    EXPECT_EQ(block[0], 'a');
    EXPECT_EQ(block[size - 1], 'a');
    EXPECT_EQ(FileBytes(second, size), std::string(size, 'b'));
    EXPECT_TRUE(memory.Free(block));
  }
  PageMemory memory;
  int other = 0;
  EXPECT_EQ(memory.TurnOver(&other), -1);
}

// How many page memory files this process holds open.
int PageFilesOpen() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.find("memfd:qxrender-page") != std::string::npos) ++count;
  }
  return count;
}

// Ghostscript gives its page back and asks for one as large when a document
// sets its page up: the block comes back as it was, files and all, and one
// of another size takes its place instead of adding to it.
TEST(PageMemory, BlockGivenBackComesBackForItsSizeOnly) {
  constexpr std::size_t kSize = 4096 * 5 + 3;
  PageMemory memory;
  auto* block = static_cast<unsigned char*>(memory.Allocate(kSize));
  ASSERT_NE(block, nullptr);
  std::memset(block, 'x', kSize);
  const int handed = memory.TurnOver(block);
  ASSERT_GE(handed, 0);
  const int drawn = memory.FileStartingAt(block);
  ASSERT_EQ(PageFilesOpen(), 2);

  ASSERT_TRUE(memory.Free(block));
  EXPECT_EQ(memory.FileStartingAt(block), -1);
  EXPECT_FALSE(memory.Free(block));
  EXPECT_EQ(PageFilesOpen(), 2);  // kept for the next of its size
  auto* again = static_cast<unsigned char*>(memory.Allocate(kSize));
  ASSERT_EQ(again, block);
  EXPECT_EQ(memory.FileStartingAt(again), drawn);
  EXPECT_EQ(again[kSize - 1], 'x');
  EXPECT_EQ(memory.TurnOver(again), drawn);  // the turns go on as before
  EXPECT_EQ(memory.FileStartingAt(again), handed);
  EXPECT_EQ(PageFilesOpen(), 2);

  ASSERT_TRUE(memory.Free(again));
  auto* other = static_cast<unsigned char*>(memory.Allocate(kSize + 4096));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(PageFilesOpen(), 1);  // the one given back is gone
  ASSERT_TRUE(memory.Free(other));
  auto* third = static_cast<unsigned char*>(memory.Allocate(kSize));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(PageFilesOpen(), 1);
  EXPECT_NE(memory.FileStartingAt(third), -1);
}

// Pages from two memories in turn, as the renderer sends them, read in
// place each from its own memory.
TEST(SharedPages, PagesFromTwoMemoriesInTurnAreEachReadFromTheirOwn) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd reading(ends[0]);
  UniqueFd writing(ends[1]);
  constexpr std::uint32_t kWidth = 5, kHeight = 3;
  constexpr std::size_t kBytes = kWidth * kHeight * 3;
  const std::string values = "pqpqr";
  std::thread renderer([&] {
    PageMemory memory;
    auto* block = static_cast<unsigned char*>(memory.Allocate(kBytes));
    if (!block) return;
    bool owed = false;
    for (char value : values) {
      std::memset(block, value, kBytes);
      if (owed && !AwaitPageDone(writing.get())) return;
      const int file = memory.TurnOver(block);
      if (file < 0 || !SendPage(writing.get(), file, kWidth, kHeight)) return;
      owed = true;
    }
    if (owed) AwaitPageDone(writing.get());
    ::shutdown(writing.get(), SHUT_WR);
  });
  SharedPages pages(reading.get());
  std::string seen;
  std::vector<unsigned char> page(kBytes);
  PpmFields fields;
  while (pages.NextHeader(&fields) == kHeaderPage) {
    const PagePixels pixels = pages.Take(page, {kWidth, kHeight}, {kWidth, kHeight});
    EXPECT_EQ(pixels.read, PixelRead::kWhole);
    EXPECT_NE(pixels.image.data(), page.data());  // in place
    EXPECT_EQ(std::string(pixels.image.begin(), pixels.image.end()), std::string(kBytes, pixels.image[0]));
    seen += static_cast<char>(pixels.image[0]);
    pages.Release();
  }
  renderer.join();
  EXPECT_EQ(seen, values);
}

}  // namespace
