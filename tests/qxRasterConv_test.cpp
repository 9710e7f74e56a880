// Tests of the blank page test: which images count as white, and how the
// QXSkipBlank setting and the page's blank mark decide what is skipped.
#include "qxRasterConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compress.h"
#include "qxfiletool.h"
#include "qxresource.h"
#include "send.h"

namespace {

// Tests IsWhitePage on plain memory, then skipBlankPagePrint on a page held in the global band
// buffer, Planes[0]. In the second fixture SetSkipBlank and WhitePage fill job_, a test may spoil
// one byte of the buffer, and the call's result is compared with the kPageBlank bit it leaves in
// send_.nPageFlags. WhitePage has to run before a test writes to Planes[0] or asks for PageSize.
class IsWhitePageTest : public testing::Test {};

TEST_F(IsWhitePageTest, OneNonWhiteByteAnywhereMakesThePageNotWhite) {
  // Every size up to a few words, every position of the odd byte, and every
  // alignment of the image in memory.
  std::vector<unsigned char> memory(64 + 8);
  // The 8 spare bytes make room for the shift: at shift 7 an image of 64 bytes ends at byte 71 of
  // 72.
  for (std::size_t shift = 0; shift < 8; ++shift) {
    for (std::size_t size = 0; size <= 64; ++size) {
      unsigned char* image = memory.data() + shift;
      std::memset(memory.data(), 255, memory.size());
      // Sizes 0 to 3 count as not white although their bytes are all 255.
      ASSERT_EQ(IsWhitePage(image, size), size >= 4) << "size " << size << ", shift " << shift;
      for (std::size_t at = 0; at < size; ++at) {
        // 254 differs from 255 in the lowest bit only, so a comparison that drops low bits fails
        // here.
        image[at] = 254;
        ASSERT_FALSE(IsWhitePage(image, size)) << "size " << size << ", byte " << at;
        image[at] = 255;
      }
    }
  }
}

TEST_F(IsWhitePageTest, BytesPastTheSizeAreNotLookedAt) {
  unsigned char image[16];
  std::memset(image, 255, sizeof image);
  for (std::size_t size = 4; size < sizeof image; ++size) {
    // The black byte lies directly behind the image, where a read in whole words would run over
    // the end. The loop stops at size 15 to keep this index inside the array.
    image[size] = 0;
    EXPECT_TRUE(IsWhitePage(image, size)) << size;
    image[size] = 255;
  }
}

class SkipBlankTest : public testing::Test {
 protected:
  // The band buffer is global and would outlive the fixture, so it is released after each test,
  // even one that ended at a failed assertion.
  void TearDown() override { DestroyBandBuf(); }

  // The job takes the keyword of the settings' current choice.
  void SetSkipBlank(const char* keyword) {
    RcInfo settings = InitialSettings();
    ASSERT_EQ(SetSelectionParam(kRowSkipBlank, keyword, &settings, 0), 0);
    job_.pszSkipBlank = GetKeyValue("QXSkipBlank", &settings);
  }

  // A white page of `width` RGB pixels by `lines` in the band buffer.
  void WhitePage(std::int16_t width, std::int16_t lines) {
    job_.nRasterWidth = width;
    job_.nRasterHeight = lines;
    job_.nBytesPerLine = width * 3;
    // A page of no lines still gets a buffer of one line, while nRasterHeight stays 0. Lines are
    // packed without padding: 100 pixels take 300 bytes.
    ASSERT_EQ(CreateBandBuf(static_cast<std::uint64_t>(width) * 3, lines > 0 ? lines : 1), 0);
    std::memset(Planes[0], 255, static_cast<std::size_t>(width) * 3 * (lines > 0 ? lines : 1));
  }

  std::size_t PageSize() const { return static_cast<std::size_t>(job_.nBytesPerLine * job_.nRasterHeight); }

  PjpInfo job_{};
  SendInfo send_{};
};

TEST_F(SkipBlankTest, SettingOffPrintsAWhitePage) {
  SetSkipBlank("OFF");
  WhitePage(100, 50);
  send_.nPageFlags = kPageBlank;  // a mark left by an earlier page
  EXPECT_EQ(skipBlankPagePrint(&job_, &send_), 0);
  EXPECT_EQ(send_.nPageFlags & kPageBlank, 0);
}

TEST_F(SkipBlankTest, SettingOnSkipsOnlyAnAllWhitePage) {
  SetSkipBlank("ON");
  WhitePage(100, 50);
  // 100 x 50 pixels make 15000 bytes, so the cases below spoil bytes 0, 299, 7501, 14997 and
  // 14999.
  const std::size_t size = PageSize();
  struct Case {
    const char* behaviour;
    std::size_t at;  // the one non-white byte, or size for none
    int skipped;
  };
  const Case cases[] = {
      {"all white", size, 1},
      {"first byte", 0, 0},
      {"a byte in the middle", size / 2 + 1, 0},
      {"last byte of the first line", 299, 0},
      {"very last byte", size - 1, 0},
      {"one of the last three bytes", size - 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    if (c.at < size) Planes[0][c.at] = 0;
    send_.nPageFlags = 0;
    EXPECT_EQ(skipBlankPagePrint(&job_, &send_), c.skipped);
    EXPECT_EQ(send_.nPageFlags & kPageBlank, c.skipped ? kPageBlank : 0);
    // The cases share one buffer, so the byte is made white again for the next.
    if (c.at < size) Planes[0][c.at] = 255;
  }
}

TEST_F(SkipBlankTest, OnlyTheKeywordOnExactlySkips) {
  // Spellings that the settings file could never select.
  WhitePage(10, 10);
  struct Case {
    const char* keyword;
    int skipped;
  };
  const Case cases[] = {{"ON", 1}, {"on", 0}, {"On", 0}, {"ON ", 0}, {"ONE", 0}, {"O", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    // Set directly, because SetSkipBlank accepts only what SetSelectionParam takes. "ONE" and "O"
    // catch a comparison of prefixes.
    job_.pszSkipBlank = c.keyword;
    EXPECT_EQ(skipBlankPagePrint(&job_, &send_), c.skipped);
  }
}

TEST_F(SkipBlankTest, PageSmallerThanFourBytesIsNeverSkipped) {
  SetSkipBlank("ON");
  struct Case {
    const char* behaviour;
    std::int16_t width;
    std::int16_t lines;
    int skipped;
  };
  const Case cases[] = {
      {"one pixel (3 bytes)", 1, 1, 0},
      {"no lines", 10, 0, 0},
      {"no pixels per line", 0, 10, 0},
      {"two pixels (6 bytes) are enough", 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // With a width of 0 the buffer of the case before stays in place, and only the three fields
    // below describe the empty page.
    if (c.width > 0) WhitePage(c.width, c.lines);
    job_.nRasterWidth = c.width;
    job_.nRasterHeight = c.lines;
    job_.nBytesPerLine = c.width * 3;
    // Set beforehand, so that a page that is not skipped must also clear it.
    send_.nPageFlags = kPageBlank;
    EXPECT_EQ(skipBlankPagePrint(&job_, &send_), c.skipped);
    EXPECT_EQ(send_.nPageFlags & kPageBlank, c.skipped ? kPageBlank : 0);
  }
}

TEST_F(SkipBlankTest, NextPageClearsTheBlankMark) {
  SetSkipBlank("ON");
  WhitePage(20, 20);
  ASSERT_EQ(skipBlankPagePrint(&job_, &send_), 1);
  ASSERT_EQ(send_.nPageFlags & kPageBlank, kPageBlank);
  Planes[0][PageSize() - 1] = 0;
  EXPECT_EQ(skipBlankPagePrint(&job_, &send_), 0);
  EXPECT_EQ(send_.nPageFlags & kPageBlank, 0);
}

TEST_F(SkipBlankTest, OnlyTheBlankBitOfTheFlagsChanges) {
  SetSkipBlank("ON");
  WhitePage(20, 20);
  // A bit other than kPageBlank, which has to survive both the setting and the clearing of the
  // mark.
  send_.nPageFlags = 0x8000;
  EXPECT_EQ(skipBlankPagePrint(&job_, &send_), 1);
  EXPECT_EQ(send_.nPageFlags, 0x8000 | kPageBlank);
  Planes[0][0] = 0;
  EXPECT_EQ(skipBlankPagePrint(&job_, &send_), 0);
  EXPECT_EQ(send_.nPageFlags, 0x8000);
}

TEST_F(SkipBlankTest, WithoutTheSettingNothingIsSkippedAndTheMarkStays) {
  WhitePage(20, 20);
  // A null setting differs from OFF: OFF clears an old mark, null leaves the flags alone.
  job_.pszSkipBlank = nullptr;
  send_.nPageFlags = kPageBlank;
  EXPECT_EQ(skipBlankPagePrint(&job_, &send_), 0);
  EXPECT_EQ(send_.nPageFlags, kPageBlank);
}

}  // namespace
