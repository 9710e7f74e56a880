// SPDX-License-Identifier: Apache-2.0
// An independent reference for whole print jobs, written from the format
// descriptions alone: PPM input pages, the expected PJL + PWG Raster output,
// and a decoder that reads such output back into page images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qxref {

// One page image: `height` lines of `width` RGB pixels, top line first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  unsigned char* Pixel(int x, int y) { return &rgb[(std::size_t(y) * width + x) * 3]; }
  bool operator==(const Image&) const = default;
};

Image Solid(int width, int height, unsigned char r, unsigned char g, unsigned char b);
Image White(int width, int height);
Image Gradient(int width, int height);  // every pixel a function of x and y
Image Strokes(int width, int height);   // black bars on white, like printed text
Image Noise(int width, int height, unsigned seed);
Image Turned(const Image& image);       // rotated by 180 degrees

// "P6\n<w> <h>\n255\n" and the pixels.
std::string Ppm(const Image& image);
// The P6 pages of a stream, one after another (comments in the headers, as
// Ghostscript writes them, are skipped); reading stops at anything else.
std::vector<Image> ReadPpmPages(const std::string& data);

// gray = (B * 0.11 + G * 0.59) + R * 0.3 in double precision, truncated.
unsigned char GrayOf(unsigned char r, unsigned char g, unsigned char b);
std::vector<unsigned char> GrayPixels(const Image& image);

// One line in PWG line compression, with the given repeat byte.
std::string EncodeLine(const unsigned char* pixels, std::size_t count, std::size_t pixelBytes,
                       unsigned repeat = 0);

// The margins a page size gets in the job header.
enum class Margins { kNormal, kWide, kBorderless };

// A PageSize keyword and what it means for the job, as the design describes
// the papers, written out here per keyword rather than in the code's own
// tables: its paper id, the text after "@PJL SET PAPER=", its margins, and
// whether its pages always go out turned by 180 degrees.
struct PaperSize {
  const char* keyword;
  int paperId;
  const char* paperText;
  Margins margins;
  bool turned;
};
// Every PageSize keyword, in the order of the settings' choices.
const std::vector<PaperSize>& PaperSizes();
// The row of `keyword`; std::invalid_argument for a keyword that is none.
const PaperSize& PaperOf(const std::string& keyword);

// What the job record says, in the terms of the settings' inner values.
struct Job {
  std::string pageSize = "A4";  // PageSize keyword: paper, margins and turning
  int mediaType = 0;
  int resolution = 1;
  int colorMode = 2;  // 0 Mono, 1 FullColor, 2 Auto
  int duplex = 0;
  int tray = 7;
  bool skipBlank = false;
  std::optional<std::string> owner;  // OWNER and TITLE as the filter sees them
  std::optional<std::string> title;
  int paperWidth = 595;  // points, from PaperDimension
  int paperHeight = 842;
  int rasterWidth = 0;  // pixels, from the paper info file
  int rasterHeight = 0;
};

std::string PjlString(const std::string& value);  // the bytes a PJL string keeps, at most 80
std::string JobHeader(const Job& job);            // PJL header, then "RaS2"
std::string JobTrailer(const Job& job);
std::string PageHeader(const Job& job);           // 1796 bytes
// The page's records: lines encoded one by one, identical neighbours merged
// into records of up to 256 lines.
std::vector<std::string> PageRecords(const Job& job, const Image& image, bool turned);

// The job's output in the pieces the filter writes whole: the job header,
// then per printed sheet its page header and its records, then the trailer.
std::vector<std::string> JobPieces(const Job& job, const std::vector<Image>& sheets);
std::string ExpectedJob(const Job& job, const std::vector<Image>& sheets);

inline constexpr std::size_t kCancelZeros = 5768;

// A decoded page: its header and its lines back as pixels (gray: one byte).
struct Page {
  std::string header;
  std::vector<std::string> records;  // raw bytes of each record
  std::vector<unsigned char> pixels;
  std::uint32_t Field(std::size_t offset) const;  // big-endian 32-bit field
  std::uint32_t Width() const { return Field(372); }
  std::uint32_t Height() const { return Field(376); }
};

struct DecodedJob {
  std::string error;  // empty when the whole output decoded cleanly
  std::vector<std::string> pjlLines;  // header lines after the first UEL, each with its "\n"
  std::vector<Page> pages;
  std::optional<std::string> eojName;  // the trailer's EOJ NAME, quotes removed
};

// Splits the PJL header into lines, checks "RaS2", decodes every page (the
// repeat counts must add up to the height and every line must decode to
// exactly BytesPerLine bytes) and checks the trailer and the end.
DecodedJob DecodeJob(const std::string& output);

// The image as the decoder gives it back for the job's colour mode.
std::vector<unsigned char> PrintedPixels(const Job& job, const Image& image, bool turned);

}  // namespace qxref
