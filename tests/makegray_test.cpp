// SPDX-License-Identifier: Apache-2.0
// Tests of the RGB to gray conversion: every one of the 2^24 inputs against a
// known digest of the formula's results, a few values by hand, and the counts
// that convert nothing.
#include "printjob/makegray.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace qx::printjob;

namespace {

// A plain SHA-256, so that the whole table of results can be checked against
// a digest computed elsewhere.
class Sha256 {
 public:
  void Add(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      block_[used_++] = data[i];
      if (used_ == 64) Compress();
    }
    length_ += size;
  }
  std::string HexDigest() {
    std::uint64_t bits = length_ * 8;
    const unsigned char one = 0x80, zero = 0;
    Add(&one, 1);
    while (used_ != 56) Add(&zero, 1);
    unsigned char tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Add(tail, 8);
    std::string hex;
    char digits[9];
    for (std::uint32_t word : state_) {
      std::snprintf(digits, sizeof digits, "%08x", word);
      hex += digits;
    }
    return hex;
  }

 private:
  static std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void Compress() {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
             std::uint32_t{block_[4 * i + 2]} << 8 | block_[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
      std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = state_;
    for (int i = 0; i < 64; ++i) {
      std::uint32_t t1 = v[7] + (Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25)) +
                         ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[i] + w[i];
      std::uint32_t t2 = (Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22)) +
                         ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) state_[i] += v[i];
    used_ = 0;
  }

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block_[64] = {};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

TEST(Sha256Test, KnownDigests) {
  Sha256 empty;
  EXPECT_EQ(empty.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 abc;
  abc.Add(reinterpret_cast<const unsigned char*>("abc"), 3);
  EXPECT_EQ(abc.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class MakeGrayTest : public testing::Test {};

TEST_F(MakeGrayTest, EveryInputGivesTheFormulasByte) {
  // Gray bytes in the order red outermost, blue innermost: their SHA-256 and
  // sum were computed apart from this code, from the formula in plain double
  // arithmetic; the FNV-1a hash (one byte at a time) is that of the same bytes.
  Sha256 sha;
  constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
  constexpr std::uint64_t kFnvPrime = 1099511628211ull;
  std::uint64_t hash = kFnvOffset;
  std::uint64_t sum = 0;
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
      sha.Add(gray, sizeof gray);
      for (unsigned char value : gray) {
        hash = (hash ^ value) * kFnvPrime;
        sum += value;
      }
    }
  }
  EXPECT_EQ(sha.HexDigest(), "590a466a069c5e31502e624ea2b4b59ad64bb386c24c4bb37ed67fa5dae76c79");
  EXPECT_EQ(hash, 0x0a13a20259708530ull);
  EXPECT_EQ(sum, 2130768353u);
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
