// SPDX-License-Identifier: Apache-2.0
// Synthetic page images.
#include "pagegen.h"

#include <algorithm>
#include <cmath>

namespace pagegen {

namespace {

// A small fast generator; quality is irrelevant, repeatability is not.
class Random {
 public:
  // Xorshift turns a state of 0 into 0 for good, so the + 1 gives seed 0 a state of 1. The odd
  // multiplier spreads neighbouring seeds apart and keeps distinct seeds distinct modulo 2^32.
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Gives 0 to n - 1. n must be positive, since 0 would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

Page Blank(int width, int height) {
  Page page;
  page.width = width;
  page.height = height;
  // 255 in all three samples is white. The cast comes first so that the product is computed in
  // std::size_t and not in int; 2480 x 3508 takes 26,099,520 bytes.
  page.rgb.assign(static_cast<std::size_t>(width) * height * 3, 255);
  return page;
}

void Put(Page& page, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Pixels off the page are dropped, so callers may draw across an edge without clipping.
  if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
  std::uint8_t* p = &page.rgb[(static_cast<std::size_t>(y) * page.width + x) * 3];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// Darkens a pixel towards `ink` by `coverage` (0..255), as an anti-aliased edge.
void Ink(Page& page, int x, int y, int coverage, std::uint8_t ink) {
  // Needed for the soft edge of a stroke, which starts one pixel before its position: at x = 0
  // that is column -1.
  if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
  std::uint8_t* p = &page.rgb[(static_cast<std::size_t>(y) * page.width + x) * 3];
  for (int c = 0; c < 3; ++c) {
    // On white with ink 0, coverage 96 gives 255 - 96 = 159 and coverage 255 gives the ink itself.
    // Edges that overlap darken further: a second 96 takes 159 to 100.
    int value = p[c] - (p[c] - ink) * coverage / 255;
    p[c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  }
}

// A stroke `length` long from (x, y), `thick` wide, with soft edges.
void Stroke(Page& page, int x, int y, int length, int thick, bool vertical) {
  for (int i = 0; i < length; ++i) {
    // Runs one pixel past the stroke on both sides, so a `thick` of 2 covers four pixels across,
    // the outer two at coverage 96. The two ends of the stroke stay hard.
    for (int t = -1; t <= thick; ++t) {
      int coverage = (t < 0 || t == thick) ? 96 : 255;
      if (vertical) Ink(page, x + t, y + i, coverage, 0);
      else Ink(page, x + i, y + t, coverage, 0);
    }
  }
}

// One glyph-like shape in a cell of `size` pixels.
void Glyph(Page& page, int x, int y, int size, Random& random) {
  int thick = std::max(2, size / 12);
  int shape = random.Below(6);
  // The shape number picks the strokes: a left stem for all but 5, a middle bar for even shapes, a
  // base bar from 2 up and a tall right stem for 3 and 5. Shape 1 is a stem alone, and 2 and 4
  // look the same.
  if (shape != 5) Stroke(page, x, y + size / 3, size * 2 / 3, thick, true);
  if (shape % 2 == 0) Stroke(page, x, y + size / 3, size / 2, thick, false);
  if (shape >= 2) Stroke(page, x, y + size - thick, size / 2, thick, false);
  if (shape == 3 || shape == 5) Stroke(page, x + size / 2, y, size, thick, true);
}

void TextBlock(Page& page, int top, int bottom, Random& random) {
  const int size = std::max(8, page.width / 100);  // about 10 pt at 300 dpi
  const int lineHeight = size * 2;
  const int left = page.width / 12;
  const int right = page.width - left;
  // Only lines that fit whole above `bottom` are drawn. The order of the random draws below is
  // part of the result: one more or one less changes the rest of the page for the same seed.
  for (int y = top; y + lineHeight <= bottom; y += lineHeight) {
    if (random.Below(9) == 0) continue;  // paragraph break
    // One line in five ends early, anywhere from `left` to right - 1, like the last line of a
    // paragraph.
    int end = random.Below(5) == 0 ? left + random.Below(right - left) : right;
    for (int x = left; x + size <= end;) {
      int word = 2 + random.Below(8);
      // A word has 2 to 9 glyphs. At size 24 they advance by 18 pixels, while the widest shape
      // ends at x + 14 with its soft edge, so neighbours do not touch.
      for (int i = 0; i < word && x + size <= end; ++i, x += size * 3 / 4) {
        Glyph(page, x, y, size, random);
      }
      x += size;
    }
  }
}

void ColourBars(Page& page, int top, int height) {
  static const std::uint8_t kBars[8][3] = {{255, 0, 0}, {0, 255, 0},   {0, 0, 255},
                                           {0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                                           {0, 0, 0},     {128, 128, 128}};
  for (int y = top; y < top + height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      // x stays below the width, so the index stays within 0 to 7. At width 2480 each bar is 310
      // pixels wide and the last column, 2479, gives 7.
      const std::uint8_t* c = kBars[x * 8 / page.width];
      Put(page, x, y, c[0], c[1], c[2]);
    }
  }
}

void Gradients(Page& page, int top, int height) {
  // The upper half is the gray ramp and the rest the hues; with an odd height the hues get the
  // extra row.
  for (int y = top; y < top + height / 2; ++y) {
    for (int x = 0; x < page.width; ++x) {
      // Dividing by width - 1 makes the last column exactly 255; the max avoids dividing by zero
      // on a page one pixel wide.
      auto v = static_cast<std::uint8_t>(x * 255 / std::max(1, page.width - 1));
      Put(page, x, y, v, v, v);
    }
  }
  for (int y = top + height / 2; y < top + height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      // The hue circle has six sectors, in each of which one sample rises or falls while the
      // others hold. At x = 620 of 2480 the hue is 1.5: sector 1, `up` 127, `down` 128, colour
      // (128, 255, 0).
      double hue = 6.0 * x / page.width;
      int sector = static_cast<int>(hue);
      auto up = static_cast<std::uint8_t>(255 * (hue - sector));
      auto down = static_cast<std::uint8_t>(255 - up);
      std::uint8_t rgb[6][3] = {{255, up, 0},   {down, 255, 0}, {0, 255, up},
                                {0, down, 255}, {up, 0, 255},   {255, 0, down}};
      const std::uint8_t* c = rgb[std::min(sector, 5)];
      Put(page, x, y, c[0], c[1], c[2]);
    }
  }
}

}  // namespace

Page TextPage(int width, int height, std::uint32_t seed) {
  Page page = Blank(width, height);
  Random random(seed);
  TextBlock(page, height / 14, height - height / 14, random);
  return page;
}

Page ChartPage(int width, int height, std::uint32_t seed) {
  Page page = Blank(width, height);
  Random random(seed);
  // The bands are fractions of the height that leave white between them. At 3508 rows the bars
  // take 250 to 541, the gradients 600 to 1037, and the text starts at 1169.
  ColourBars(page, height / 14, height / 12);
  Gradients(page, height / 14 + height / 10, height / 8);
  TextBlock(page, height / 3, height - height / 14, random);
  return page;
}

Page PhotoPage(int width, int height, std::uint32_t seed) {
  Page page = Blank(width, height);
  Random random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double u = static_cast<double>(x) / width;
      double v = static_cast<double>(y) / height;
      // One grain of -4 to 4 serves all three samples, so it varies the brightness and hardly the
      // hue.
      int grain = random.Below(9) - 4;
      int r = static_cast<int>(120 + 100 * std::sin(6.0 * u + 2.0 * v)) + grain;
      int g = static_cast<int>(110 + 90 * std::sin(4.0 * v + 1.0)) + grain;
      int b = static_cast<int>(130 + 80 * std::cos(5.0 * u * v + 3.0 * u)) + grain;
      Put(page, x, y, static_cast<std::uint8_t>(std::clamp(r, 0, 255)),
          static_cast<std::uint8_t>(std::clamp(g, 0, 255)),
          static_cast<std::uint8_t>(std::clamp(b, 0, 255)));
    }
  }
  return page;
}

Page NoisePage(int width, int height, std::uint32_t seed) {
  Page page = Blank(width, height);
  Random random(seed);
  // Takes the top byte of a fresh 32-bit draw for each sample.
  for (auto& byte : page.rgb) byte = static_cast<std::uint8_t>(random.Next() >> 24);
  return page;
}

Page WhitePage(int width, int height) { return Blank(width, height); }

Page Generate(Kind kind, int width, int height, std::uint32_t seed) {
  switch (kind) {
    case Kind::kText: return TextPage(width, height, seed);
    case Kind::kChart: return ChartPage(width, height, seed);
    case Kind::kPhoto: return PhotoPage(width, height, seed);
    case Kind::kNoise: return NoisePage(width, height, seed);
    case Kind::kWhite: break;
  }
  // Reached for kWhite and for a value outside the enumeration; the seed has no effect here.
  return WhitePage(width, height);
}

bool ParseKind(const std::string& name, Kind* kind) {
  static const std::pair<const char*, Kind> kNames[] = {
      {"text", Kind::kText},   {"chart", Kind::kChart}, {"photo", Kind::kPhoto},
      {"noise", Kind::kNoise}, {"white", Kind::kWhite}};
  // The match is exact and case-sensitive. Without one, `*kind` is left as it was, so a caller
  // must check the result before using it.
  for (const auto& [text, value] : kNames) {
    if (name == text) {
      *kind = value;
      return true;
    }
  }
  return false;
}

std::string PpmHeader(const Page& page) {
  // The 255 is the largest sample value, which makes each sample one byte, as Page::rgb holds
  // them.
  return "P6\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n255\n";
}

}  // namespace pagegen
