// SPDX-License-Identifier: Apache-2.0
// Tests of the PWG Raster line encoder: the worked examples byte by byte, and
// round trips through a decoder written here for many gray and colour lines,
// compared as well with a plain transcription of the run rules.
#include "printjob/rasterwrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace qx::printjob;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kGray = 1;
constexpr std::size_t kColour = 3;
constexpr std::size_t kMaxRun = 128;

class RasterWriteTest : public testing::Test {};

Bytes Encode(RasterEncoder& encoder, const Bytes& line) {
  long length = raster_write(&encoder, line.data());
  if (length < 0) return {};
  return Bytes(encoder.pWorkBuf.get(), encoder.pWorkBuf.get() + length);
}

Bytes Encode(const Bytes& line, std::size_t bpp) {
  RasterEncoder encoder{};
  encoder.nLineBytes = static_cast<std::uint32_t>(line.size());
  encoder.nLineCount = 1;
  encoder.nPixelBytes = static_cast<std::uint32_t>(bpp);
  return Encode(encoder, line);
}

// Decodes one encoded line that must stand for `pixels` pixels. nullopt when
// the data is not a well-formed line: a count byte of 128, a run that passes
// the end of the line or of the data, or bytes left over.
struct Decoded {
  unsigned repeat;
  Bytes line;
};

std::optional<Decoded> Decode(const Bytes& data, std::size_t bpp, std::size_t pixels) {
  if (data.empty()) return std::nullopt;
  Decoded decoded{data[0], {}};
  std::size_t at = 1;
  std::size_t done = 0;
  while (done < pixels) {
    if (at >= data.size()) return std::nullopt;
    unsigned count = data[at++];
    if (count == 128) return std::nullopt;
    bool literal = count > 128;
    std::size_t run = literal ? 257 - count : count + 1;
    std::size_t stored = literal ? run : 1;
    if (done + run > pixels || at + stored * bpp > data.size()) return std::nullopt;
    for (std::size_t i = 0; i < run; ++i) {
      const unsigned char* pixel = &data[at + (literal ? i : 0) * bpp];
      decoded.line.insert(decoded.line.end(), pixel, pixel + bpp);
    }
    at += stored * bpp;
    done += run;
  }
  if (at != data.size()) return std::nullopt;
  return decoded;
}

// The run rules written out step by step, to compare the encoder's choice of
// runs with (a decoder alone accepts any split into runs).
Bytes ReferenceEncode(const Bytes& line, std::size_t bpp) {
  const std::size_t n = line.size() / bpp;
  const std::size_t last = n - 1;
  auto pixel = [&](std::size_t i) { return &line[i * bpp]; };
  auto same = [&](std::size_t a, std::size_t b) { return std::memcmp(pixel(a), pixel(b), bpp) == 0; };
  auto put = [&](Bytes& out, std::size_t first, std::size_t count) {
    out.insert(out.end(), pixel(first), pixel(first) + count * bpp);
  };
  Bytes out{0};
  std::size_t p = 0;
  while (p < n) {
    if (p == last) {
      out.push_back(0);
      put(out, p, 1);
      break;
    }
    std::size_t count = 1;
    std::size_t q = p + 1;
    if (same(p, q)) {
      for (count = 2; count < kMaxRun && q < last && same(q + 1, q); ++q) ++count;
      out.push_back(static_cast<unsigned char>(count - 1));
      put(out, q, 1);
      p = q + 1;
    } else {
      for (; count < kMaxRun && q < last && !same(q + 1, q); ++q) ++count;
      if (q == last && count < kMaxRun) ++count;
      out.push_back(static_cast<unsigned char>(257 - count));
      put(out, p, count);
      p += count;
    }
  }
  return out;
}

// Longest encoding of n pixels: the repeat byte, the pixel bytes, and one
// count byte per literal run. A repeated run of s >= 2 pixels costs 1 + bpp
// bytes, never more than its s * bpp pixel bytes. A literal run of one pixel
// is either the line's last or followed by a repeated run, so every literal
// run but the last owns at least two pixels: at most ceil(n / 2) of them.
std::size_t MaxEncodedLength(std::size_t n, std::size_t bpp) { return 1 + n * bpp + (n + 1) / 2; }

Bytes Repeat(const Bytes& pixel, std::size_t times) {
  Bytes line;
  for (std::size_t i = 0; i < times; ++i) line.insert(line.end(), pixel.begin(), pixel.end());
  return line;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Counting(std::size_t from, std::size_t count) {
  Bytes values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(static_cast<unsigned char>(from + i));
  return values;
}

TEST_F(RasterWriteTest, WorkedExamplesEncodeByteForByte) {
  const Bytes red = {255, 0, 0};
  const Bytes blue = {0, 0, 255};
  struct Case {
    const char* behaviour;
    std::size_t bpp;
    Bytes line;
    Bytes encoded;
  };
  const Case cases[] = {
      {"run of three then a literal pair", kGray, {10, 10, 10, 20, 30}, {0, 2, 10, 255, 20, 30}},
      {"single literal, run of two, final single", kGray, {5, 6, 6, 7}, {0, 0, 5, 1, 6, 0, 7}},
      {"300 equal pixels split into runs of 128", kGray, Repeat({9}, 300), {0, 127, 9, 127, 9, 43, 9}},
      {"130 different pixels: a literal run of 128, then 2", kGray, Counting(0, 130),
       Concat({{0, 129}, Counting(0, 128), {255, 128, 129}})},
      {"one pixel", kGray, {42}, {0, 0, 42}},
      {"two different pixels", kGray, {1, 2}, {0, 255, 1, 2}},
      {"two equal pixels", kGray, {7, 7}, {0, 1, 7}},
      {"128 equal pixels fill one run", kGray, Repeat({4}, 128), {0, 127, 4}},
      {"129 equal pixels leave a single one", kGray, Repeat({4}, 129), {0, 127, 4, 0, 4}},
      {"128 different pixels fill one literal run", kGray, Counting(1, 128),
       Concat({{0, 129}, Counting(1, 128)})},
      {"129 different pixels leave a single one", kGray, Counting(1, 129),
       Concat({{0, 129}, Counting(1, 128), {0, 129}})},
      {"literal run stops before an equal pair", kGray, {1, 2, 3, 3}, {0, 255, 1, 2, 1, 3}},
      {"colour pixels compare as whole pixels", kColour, Concat({red, red, blue}),
       {0, 1, 255, 0, 0, 0, 0, 0, 255}},
      {"colour pixel alone", kColour, {1, 2, 3}, {0, 0, 1, 2, 3}},
      {"colour pixels equal in two of three bytes differ", kColour, {7, 7, 7, 7, 7, 8},
       {0, 255, 7, 7, 7, 7, 7, 8}},
      {"colour run whose bytes are all alike", kColour, Repeat({6, 6, 6}, 5), {0, 4, 6, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    EXPECT_EQ(Encode(c.line, c.bpp), c.encoded);
  }
}

// Lines built to hit the run limits, the literal/repeat hand-overs and the
// worst case for length, besides random content.
std::vector<Bytes> LinesOfLength(std::size_t n, std::size_t bpp, std::mt19937& random) {
  auto randomPixel = [&](unsigned values) {
    Bytes pixel(bpp);
    for (auto& byte : pixel) byte = static_cast<unsigned char>(random() % values);
    return pixel;
  };
  auto append = [](Bytes& line, const Bytes& pixel, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) line.insert(line.end(), pixel.begin(), pixel.end());
  };
  const std::size_t bytes = n * bpp;
  std::vector<Bytes> lines(5);

  Bytes& noise = lines[0];
  while (noise.size() < bytes) append(noise, randomPixel(256), 1);

  append(lines[1], randomPixel(256), n);  // one colour

  // Runs of lengths around the 128-pixel limit; two pixel values, so that
  // neighbouring runs sometimes carry the same pixel.
  static const std::size_t kRunLengths[] = {1, 1, 2, 3, 126, 127, 128, 129, 130, 255, 256, 257};
  Bytes& runs = lines[2];
  while (runs.size() < bytes) append(runs, randomPixel(2), kRunLengths[random() % std::size(kRunLengths)]);

  // a, b b, c, d d, ...: a single literal pixel before every run of two.
  Bytes& singlesAndPairs = lines[3];
  for (unsigned v = 0; singlesAndPairs.size() < bytes; v += 2) {
    append(singlesAndPairs, Bytes(bpp, static_cast<unsigned char>(v)), 1);
    append(singlesAndPairs, Bytes(bpp, static_cast<unsigned char>(v + 1)), 2);
  }

  // Mostly different pixels with a few equal pairs at random places.
  Bytes& sparse = lines[4];
  while (sparse.size() < bytes) append(sparse, randomPixel(256), random() % 40 == 0 ? 2 : 1);

  for (Bytes& line : lines) line.resize(bytes);
  return lines;
}

void CheckRoundTrip(const Bytes& line, std::size_t bpp) {
  const std::size_t n = line.size() / bpp;
  Bytes encoded = Encode(line, bpp);
  auto decoded = Decode(encoded, bpp, n);
  ASSERT_TRUE(decoded) << "not a well-formed line of " << n << " pixels";
  EXPECT_EQ(decoded->repeat, 0u);
  ASSERT_EQ(decoded->line, line);
  EXPECT_LE(encoded.size(), MaxEncodedLength(n, bpp));
  EXPECT_EQ(encoded, ReferenceEncode(line, bpp));
}

TEST_F(RasterWriteTest, EveryLineDecodesBackToItself) {
  std::mt19937 random(20240611);
  for (std::size_t bpp : {kGray, kColour}) {
    for (std::size_t n = 1; n <= 300; ++n) {
      for (const Bytes& line : LinesOfLength(n, bpp, random)) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + ", " + std::to_string(n) + " pixels");
        CheckRoundTrip(line, bpp);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(RasterWriteTest, WideLinesDecodeBackToThemselves) {
  // Lines of 7200 pixels and wider: the encoder has no width limit of its own.
  std::mt19937 random(7200);
  for (std::size_t bpp : {kGray, kColour}) {
    for (std::size_t n : {7200u, 7201u, 30000u}) {
      for (const Bytes& line : LinesOfLength(n, bpp, random)) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + ", " + std::to_string(n) + " pixels");
        CheckRoundTrip(line, bpp);
      }
    }
  }
}

TEST_F(RasterWriteTest, AllDifferentPixelsCostOneCountBytePer128) {
  // The densest encoding there is: the widest colour line must still fit the
  // 32400-byte record that the band sender holds.
  for (std::size_t n : {1u, 2u, 127u, 128u, 129u, 256u, 257u, 7200u}) {
    SCOPED_TRACE(n);
    Bytes line(n * kColour);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<unsigned char>(i / 3 + i % 3 * 97);
    Bytes encoded = Encode(line, kColour);
    EXPECT_EQ(encoded.size(), 1 + n * kColour + (n + kMaxRun - 1) / kMaxRun);
  }
  Bytes widest(7200 * kColour);
  for (std::size_t i = 0; i < widest.size(); ++i) widest[i] = static_cast<unsigned char>(i / 3);
  EXPECT_LE(Encode(widest, kColour).size(), 32400u);
}

TEST_F(RasterWriteTest, WorkBufferIsKeptAndSizedFromTheLine) {
  struct Case {
    const char* behaviour;
    std::size_t pixels;
    std::size_t bpp;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"short line gets the 64 KiB minimum", 100, kGray, 65536},
      {"line of exactly half the minimum", 32768, kGray, 65536},
      {"longer line gets twice its bytes", 20000, kColour, 120000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    RasterEncoder encoder{};
    encoder.nLineBytes = static_cast<std::uint32_t>(c.pixels * c.bpp);
    encoder.nLineCount = 1;
    encoder.nPixelBytes = static_cast<std::uint32_t>(c.bpp);
    Bytes first(c.pixels * c.bpp, 3);
    Bytes second = first;
    second.back() = 4;
    ASSERT_FALSE(Encode(encoder, first).empty());
    EXPECT_EQ(encoder.nWorkBufSize, c.size);
    const unsigned char* buffer = encoder.pWorkBuf.get();
    Bytes encoded = Encode(encoder, second);
    EXPECT_EQ(encoder.pWorkBuf.get(), buffer);  // no new buffer per line
    EXPECT_EQ(encoded, ReferenceEncode(second, c.bpp));
  }
}

}  // namespace
