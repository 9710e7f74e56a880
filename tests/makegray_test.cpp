// SPDX-License-Identifier: Apache-2.0
// Tests of the RGB to gray conversion: every one of the 2^24 inputs against
// the job reference's gray, a few values by hand, and the counts that
// convert nothing.
#include "printjob/makegray.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jobref.h"

using namespace qx::printjob;

namespace {

class MakeGrayTest : public testing::Test {};

// Every one of the 2^24 inputs gives the reference's gray (the formula in
// plain double arithmetic, written apart from this code); the first input
// that does not is named.
TEST_F(MakeGrayTest, EveryInputGivesTheFormulasByte) {
  unsigned char rgb[256 * 3];
  unsigned char gray[256];
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        rgb[b * 3] = static_cast<unsigned char>(r);
        rgb[b * 3 + 1] = static_cast<unsigned char>(g);
        rgb[b * 3 + 2] = static_cast<unsigned char>(b);
      }
      makegray(gray, rgb, 256);
      for (int b = 0; b < 256; ++b) {
        const unsigned char expected = qxref::GrayOf(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                                     static_cast<unsigned char>(b));
        ASSERT_EQ(int{gray[b]}, int{expected}) << "the first wrong gray is that of R " << r << " G " << g
                                               << " B " << b;
      }
    }
  }
}

TEST_F(MakeGrayTest, KnownPixels) {
  struct Case {
    const char* behaviour;
    unsigned char rgb[3];
    unsigned char gray;
  };
  const Case cases[] = {
      {"white stays white", {255, 255, 255}, 255},
      {"black stays black", {0, 0, 0}, 0},
      {"truncation makes an equal gray one lower", {23, 23, 23}, 22},
      {"red weighs 0.3", {255, 0, 0}, 76},
      {"green weighs 0.59", {0, 255, 0}, 150},
      {"blue weighs 0.11", {0, 0, 255}, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    unsigned char gray = 0xAA;
    makegray(&gray, c.rgb, 1);
    EXPECT_EQ(gray, c.gray);
  }
}

TEST_F(MakeGrayTest, CountOfZeroOrLessConvertsNothing) {
  const unsigned char rgb[6] = {10, 20, 30, 40, 50, 60};
  for (std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SCOPED_TRACE(count);
    unsigned char gray[2] = {0xAA, 0xAA};
    makegray(gray, rgb, count);
    EXPECT_EQ(gray[0], 0xAA);
    EXPECT_EQ(gray[1], 0xAA);
  }
}

TEST_F(MakeGrayTest, ConvertsExactlyTheCountGiven) {
  const unsigned char rgb[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  unsigned char gray[3] = {0, 0, 0};
  makegray(gray, rgb, 2);
  EXPECT_EQ(gray[0], 255);
  EXPECT_EQ(gray[1], 255);
  EXPECT_EQ(gray[2], 0);
}

TEST_F(MakeGrayTest, LineOfAnyLengthMatchesPixelByPixel) {
  // Lines wider than a 16-bit count go through MakeGrayLine.
  constexpr std::size_t kPixels = 40000;
  std::vector<unsigned char> rgb(kPixels * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 31 + i / 7);
  std::vector<unsigned char> line(kPixels + 1, 0xAA);
  MakeGrayLine(line.data(), rgb.data(), kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) {
    unsigned char single = 0;
    makegray(&single, &rgb[i * 3], 1);
    ASSERT_EQ(line[i], single) << "pixel " << i;
  }
  EXPECT_EQ(line[kPixels], 0xAA);
}

}  // namespace
