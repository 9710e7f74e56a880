// SPDX-License-Identifier: Apache-2.0
// Tests of the PWG Raster page: every byte of the colour and gray headers,
// the widening of the job's 16-bit fields, which images count as white, and
// how the QXSkipBlank setting decides what is skipped.
#include "printjob/pwgpage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qx::printjob;

namespace {

struct Field {
  std::size_t offset;
  std::uint32_t value;
};

// A header that is zero but for the two names and the given numbers.
PwgHeader HeaderWith(const std::vector<Field>& fields) {
  PwgHeader header{};
  std::memcpy(header.data(), "PwgRaster", 9);
  std::memcpy(header.data() + 128, "auto", 4);
  for (const Field& field : fields) {
    for (int i = 0; i < 4; ++i) {
      header[field.offset + i] = static_cast<unsigned char>(field.value >> (24 - 8 * i));
    }
  }
  return header;
}

PjpInfo Job(std::int16_t colorMode) {
  PjpInfo job{};
  job.nColorMode = colorMode;
  job.nPaperWidth = 595;
  job.nPaperHeight = 842;
  job.nRasterWidth = 200;
  job.nRasterHeight = 300;
  job.nBytesPerLine = 600;
  job.nResolution = 2;  // the header says 300 dpi whatever the quality
  job.nDuplex = 2;      // duplex reaches the printer only through PJL
  job.nNumCopies = 3;
  job.pszSkipBlank = "OFF";
  return job;
}

// Offset of the first byte where two headers differ, for readable failures.
std::string FirstDifference(const PwgHeader& actual, const PwgHeader& expected) {
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      return "byte " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", expected " +
             std::to_string(expected[i]);
    }
  }
  return "same";
}

class PwgHeaderTest : public testing::Test {};

TEST_F(PwgHeaderTest, EveryByteOfColourAndGrayHeaders) {
  struct Case {
    const char* behaviour;
    std::int16_t colorMode;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"colour (FullColor)", 1,
       {{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 200}, {376, 300}, {384, 8},
        {388, 24}, {392, 600}, {400, 19}, {420, 3}}},
      {"colour (Auto) is colour too", 2,
       {{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 200}, {376, 300}, {384, 8},
        {388, 24}, {392, 600}, {400, 19}, {420, 3}}},
      {"gray (Mono)", 0,
       {{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 200}, {376, 300}, {384, 8},
        {388, 8}, {392, 200}, {400, 18}, {420, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    PwgHeader header = BuildPwgHeader(Job(c.colorMode));
    PwgHeader expected = HeaderWith(c.fields);
    EXPECT_EQ(header, expected) << FirstDifference(header, expected);
    // The names end in NUL bytes, and 300 is written as 0, 0, 1, 44.
    EXPECT_EQ(header[9], 0);
    EXPECT_EQ(header[132], 0);
    EXPECT_EQ(std::vector<unsigned char>(header.begin() + 276, header.begin() + 280),
              (std::vector<unsigned char>{0, 0, 1, 44}));
  }
}

TEST_F(PwgHeaderTest, SixteenBitFieldsAreWidenedWithTheirSign) {
  PjpInfo job{};
  job.nColorMode = 0;
  job.nPaperWidth = -1;
  job.nPaperHeight = -32768;
  job.nRasterWidth = -2;
  job.nRasterHeight = 32767;
  PwgHeader gray = BuildPwgHeader(job);
  PwgHeader expected = HeaderWith({{276, 300}, {280, 300}, {352, 0xFFFFFFFF}, {356, 0xFFFF8000},
                                   {372, 0xFFFFFFFE}, {376, 32767}, {384, 8}, {388, 8},
                                   {392, 0xFFFFFFFE}, {400, 18}, {420, 1}});
  EXPECT_EQ(gray, expected) << FirstDifference(gray, expected);
}

TEST_F(PwgHeaderTest, BytesPerLineGivesItsLow32Bits) {
  PjpInfo job = Job(1);
  job.nBytesPerLine = 0x123456789;
  PwgHeader header = BuildPwgHeader(job);
  EXPECT_EQ(std::vector<unsigned char>(header.begin() + 392, header.begin() + 396),
            (std::vector<unsigned char>{0x23, 0x45, 0x67, 0x89}));
}

class IsWhitePageTest : public testing::Test {};

TEST_F(IsWhitePageTest, OneNonWhiteByteAnywhereMakesThePageNotWhite) {
  // Every size up to a few words, every position of the odd byte, and every
  // alignment of the image in memory.
  std::vector<unsigned char> memory(64 + 8);
  for (std::size_t shift = 0; shift < 8; ++shift) {
    for (std::size_t size = 0; size <= 64; ++size) {
      unsigned char* image = memory.data() + shift;
      std::memset(memory.data(), 255, memory.size());
      ASSERT_EQ(IsWhitePage(image, size), size >= 4) << "size " << size << ", shift " << shift;
      for (std::size_t at = 0; at < size; ++at) {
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
    image[size] = 0;
    EXPECT_TRUE(IsWhitePage(image, size)) << size;
    image[size] = 255;
  }
}

class SkipBlankTest : public testing::Test {
 protected:
  // A white page of `width` RGB pixels by `lines`, and a job of its size.
  void WhitePage(std::int16_t width, std::int16_t lines) {
    job_.nRasterWidth = width;
    job_.nRasterHeight = lines;
    job_.nBytesPerLine = width * 3;
    image_.assign(static_cast<std::size_t>(width) * 3 * (lines > 0 ? lines : 1), 255);
  }

  bool Skips() const { return SkipsBlankPage(job_, image_.data()); }

  PjpInfo job_{};
  std::vector<unsigned char> image_;
};

TEST_F(SkipBlankTest, SettingOnSkipsOnlyAnAllWhitePage) {
  job_.pszSkipBlank = "ON";
  WhitePage(100, 50);
  const std::size_t size = image_.size();
  struct Case {
    const char* behaviour;
    std::size_t at;  // the one non-white byte, or size for none
    bool skipped;
  };
  const Case cases[] = {
      {"all white", size, true},
      {"first byte", 0, false},
      {"a byte in the middle", size / 2 + 1, false},
      {"last byte of the first line", 299, false},
      {"very last byte", size - 1, false},
      {"one of the last three bytes", size - 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    if (c.at < size) image_[c.at] = 0;
    EXPECT_EQ(Skips(), c.skipped);
    if (c.at < size) image_[c.at] = 255;
  }
}

TEST_F(SkipBlankTest, OnlyTheKeywordOnExactlySkips) {
  // OFF, no setting, and spellings that the settings file could never select.
  WhitePage(10, 10);
  struct Case {
    const char* keyword;
    bool skipped;
  };
  const Case cases[] = {{"ON", true}, {"OFF", false}, {nullptr, false}, {"on", false}, {"On", false},
                        {"ON ", false}, {"ONE", false}, {"O", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword ? c.keyword : "(none)");
    job_.pszSkipBlank = c.keyword;
    EXPECT_EQ(Skips(), c.skipped);
  }
}

TEST_F(SkipBlankTest, PageSmallerThanFourBytesIsNeverSkipped) {
  job_.pszSkipBlank = "ON";
  struct Case {
    const char* behaviour;
    std::int16_t width;
    std::int16_t lines;
    bool skipped;
  };
  const Case cases[] = {
      {"one pixel (3 bytes)", 1, 1, false},
      {"no lines", 10, 0, false},
      {"no pixels per line", 0, 10, false},
      {"two pixels (6 bytes) are enough", 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    WhitePage(c.width, c.lines);
    EXPECT_EQ(Skips(), c.skipped);
  }
}

}  // namespace
