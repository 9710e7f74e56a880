// SPDX-License-Identifier: Apache-2.0
// Synthetic page images for the sample document and the benchmarks: RGB,
// 8 bits per sample, rows top to bottom, deterministic for a given seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pagegen {

struct Page {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

enum class Kind { kText, kChart, kPhoto, kNoise, kWhite };

// Lines of glyph-like strokes with soft (anti-aliased) edges, as a renderer
// draws body text.
Page TextPage(int width, int height, std::uint32_t seed);
// Colour bars, gray and hue gradients, and a block of text.
Page ChartPage(int width, int height, std::uint32_t seed);
// Smooth colour gradients with a little grain, like a photograph.
Page PhotoPage(int width, int height, std::uint32_t seed);
// Every byte random: the worst case for compression.
Page NoisePage(int width, int height, std::uint32_t seed);
Page WhitePage(int width, int height);

Page Generate(Kind kind, int width, int height, std::uint32_t seed);
bool ParseKind(const std::string& name, Kind* kind);

// "P6\n<width> <height>\n255\n" followed by the pixels.
std::string PpmHeader(const Page& page);

}  // namespace pagegen
