// SPDX-License-Identifier: Apache-2.0
// The job reference: written the simple way, straight from the format
// descriptions, so that it shares no code and no shortcut with the filter.
#include "jobref.h"

#include <cctype>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qxref {

namespace {

const std::string kUel = "\033%-12345X";
// PageHeader builds exactly this many bytes and DecodePage steps over the same number, so the
// first record of a page starts right behind them.
constexpr std::size_t kPageHeaderSize = 1796;
// A record stores its line count minus one in a single byte, so 256 lines are written as 255, the
// largest value that fits.
constexpr unsigned kMaxRecordLines = 256;

// The explicit length matters: pixel data may contain zero bytes, at which a conversion from a
// plain C string would stop.
std::string Bytes(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Overwrites four bytes in place, highest first, so the header must already reach offset + 4. The
// value 300 (0x12C) becomes 00 00 01 2C, which Page::Field turns back into 300.
void PutBE32(std::string& header, std::size_t offset, int value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<char>(v >> (24 - 8 * i));
}

std::string MediaText(int mediaType) {
  const char* texts[] = {"REGULAR", "THIN",    "THICK",    "THICK2",   "REGULAR",
                         "RECYCLED", "BOND",   "ENVELOPES", "ENVTHIN", "ENVTHICK",
                         "POSTCARD", "LABEL",  "GLOSSY",    "INKJET"};
  // Types 0 and 4 share the text REGULAR, and a number outside 0 to 13 falls back to it instead of
  // indexing past the table.
  return mediaType >= 0 && mediaType <= 13 ? texts[mediaType] : "REGULAR";
}

// The manual tray has no SOURCETRAY line at all.
std::optional<std::string> TrayText(int tray) {
  switch (tray) {
    case 1: return "TRAY1";
    case 2: return "TRAY2";
    case 258: return "MPTRAY";
    case 4: return std::nullopt;
    default: return "AUTO";
  }
}

bool IsBlank(const Image& image) {
  // all_of is true for an empty range, so the size test keeps an image without pixels from
  // counting as blank. A single byte of 254 is enough to make a page not blank.
  return image.rgb.size() >= 4 &&
         std::all_of(image.rgb.begin(), image.rgb.end(), [](unsigned char b) { return b == 255; });
}

// A reader over the output that records the first problem it meets.
struct Reader {
  // A reference, not a copy: the output string has to outlive the reader.
  const std::string& data;
  std::size_t pos = 0;
  std::string error;

  // Later failures leave the first message alone, since they may just follow from it. The result
  // is always false, so that a caller can record the problem and give up in one return statement.
  bool Fail(const std::string& what) {
    if (error.empty()) error = what + " at byte " + std::to_string(pos);
    return false;
  }
  bool Take(const std::string& expected) {
    // Near the end of the data, compare sees a shorter piece and reports a difference, so a
    // cut-off output fails here without a read past the end. On failure pos stays where it was.
    if (data.compare(pos, expected.size(), expected) != 0) return Fail("expected " + expected);
    pos += expected.size();
    return true;
  }
  bool Next(unsigned char& byte) {
    if (pos >= data.size()) return Fail("output ends early");
    byte = static_cast<unsigned char>(data[pos++]);
    return true;
  }
};

// One encoded line back to `bytesPerLine` bytes.
bool DecodeLine(Reader& in, std::size_t pixelBytes, std::size_t bytesPerLine, std::string& line) {
  line.clear();
  while (line.size() < bytesPerLine) {
    unsigned char n = 0;
    if (!in.Next(n)) return false;
    // EncodeLine cannot produce 128: its repeat counts end at 127 and its literal runs of 2 to 128
    // pixels give 255 down to 129.
    if (n == 128) return in.Fail("run byte 128");
    // Below 128 one pixel follows and is repeated n + 1 times; above, 257 - n different pixels
    // follow and are taken once. So 3 means one pixel four times, and 254 means three pixels as
    // they stand.
    std::size_t pixels = n < 128 ? 1 : 257 - n;
    std::size_t times = n < 128 ? n + 1u : 1;
    // This has to come before substr, which would quietly return a shorter run at the end of the
    // data.
    if (in.pos + pixels * pixelBytes > in.data.size()) return in.Fail("run cut short");
    std::string run = in.data.substr(in.pos, pixels * pixelBytes);
    in.pos += run.size();
    for (std::size_t i = 0; i < times; ++i) line += run;
  }
  // The loop stops as soon as the line is long enough, so a last run that reaches beyond the
  // line's end shows up only here.
  if (line.size() != bytesPerLine) return in.Fail("line longer than BytesPerLine");
  return true;
}

// The header is read first because its fields fix the pixel size, the line length and the number
// of lines that the loop below expects. When a check fails, the page keeps what was decoded up to
// then.
bool DecodePage(Reader& in, Page& page) {
  if (in.pos + kPageHeaderSize > in.data.size()) return in.Fail("page header cut short");
  page.header = in.data.substr(in.pos, kPageHeaderSize);
  in.pos += kPageHeaderSize;
  std::uint32_t bitsPerPixel = page.Field(388);
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return in.Fail("BitsPerPixel not 8 or 24");
  std::size_t pixelBytes = bitsPerPixel / 8;
  std::size_t bytesPerLine = page.Field(392);
  if (bytesPerLine != page.Width() * pixelBytes) return in.Fail("BytesPerLine not Width * pixel");
  // Wider than the 32-bit height, so that adding up to 256 lines to it cannot wrap round and slip
  // past the check below.
  std::uint64_t lines = 0;
  std::string line;
  while (lines < page.Height()) {
    std::size_t start = in.pos;
    unsigned char repeat = 0;
    if (!in.Next(repeat)) return false;
    lines += repeat + 1u;
    if (lines > page.Height()) return in.Fail("repeat counts pass the page height");
    if (!DecodeLine(in, pixelBytes, bytesPerLine, line)) return false;
    // The record is kept with its repeat byte in front, the same form in which PageRecords returns
    // it, so the two can be compared directly.
    page.records.push_back(in.data.substr(start, in.pos - start));
    // The counter is wider than the repeat byte: with an unsigned char, i <= 255 would hold for
    // ever.
    for (unsigned i = 0; i <= repeat; ++i) page.pixels.insert(page.pixels.end(), line.begin(), line.end());
  }
  return true;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. Several keywords share a paper id, as A4 and QxA4_B share 9, so the keyword is the
// key and not the id.
const std::vector<PaperSize>& PaperSizes() {
  using enum Margins;
  // Paper ids 73 and 80 always go out turned; envelopes and the small JIS
  // papers have wide top and bottom margins unless borderless; exactly the
  // keywords marked "_B" are borderless.
  static const std::vector<PaperSize> papers = {
      {"A4", 9, "A4", kNormal, false},
      {"QxA4_B", 9, "A4", kBorderless, false},
      {"Letter", 1, "LETTER", kNormal, false},
      {"QxLetter_B", 1, "LETTER", kBorderless, false},
      {"Legal", 5, "LEGAL", kNormal, false},
      {"Executive", 7, "EXECUTIVE", kNormal, false},
      {"A5", 11, "A5", kNormal, false},
      {"A6", 70, "A6", kNormal, false},
      {"QxA6_B", 70, "A6", kBorderless, false},
      {"ISOB5", 13, "B5", kNormal, false},
      {"JISB5", 34, "JISB5", kWide, false},
      {"JISB6", 69, "B6", kWide, false},
      {"QxPostC4x6_S", 265, "P4X6", kNormal, false},
      {"QxPostC4x6_B", 265, "P4X6", kBorderless, false},
      {"QxIndexC5x8_S", 266, "P5X8", kNormal, false},
      {"QxIndexC5x8_B", 266, "P5X8", kBorderless, false},
      {"QxPhotoL_S", 272, "LBAN", kNormal, false},
      {"QxPhotoL_B", 272, "LBAN", kBorderless, false},
      {"QxPhoto2L_S", 273, "2LBAN", kNormal, false},
      {"QxPhoto2L_B", 273, "2LBAN", kBorderless, false},
      {"Postcard", 43, "POSTCARD", kNormal, false},
      {"QxHagaki_B", 43, "POSTCARD", kBorderless, false},
      {"DoublePostcardRotated", 82, "WPOSTCARD", kNormal, false},
      {"EnvDL", 27, "DL", kWide, false},
      {"EnvC5", 28, "C5", kWide, false},
      {"Env10", 20, "COM10", kWide, false},
      {"EnvMonarch", 37, "MONARCH", kWide, false},
      {"Qx3x5", 295, "P3X5", kNormal, false},
      {"FanFoldGermanLegal", 14, "FOLIO", kNormal, false},
      {"EnvYou4", 91, "ENVCHOU4", kWide, false},
      {"EnvChou3", 73, "JENVCHOU3", kWide, true},
      {"EnvChou4", 80, "CHOU4", kWide, true},
      {"EnvYou2", 306, "YOU2", kWide, false},
      {"210x270mm", 74, "A4LONG", kNormal, false},
      {"195x270mm", 77, "SIXTEENK195X270", kNormal, false},
      {"MexicanLegal", 78, "MEXICANLEGAL", kNormal, false},
      {"IndianLegal", 79, "INDIALEGAL", kNormal, false},
  };
  return papers;
}

// The match is exact, upper and lower case included.
const PaperSize& PaperOf(const std::string& keyword) {
  for (const PaperSize& paper : PaperSizes()) {
    if (keyword == paper.keyword) return paper;
  }
  throw std::invalid_argument("no PageSize keyword " + keyword);
}

Image Solid(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  Image image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
  return image;
}

Image White(int width, int height) { return Solid(width, height, 255, 255, 255); }

Image Gradient(int width, int height) {
  Image image = Solid(width, height, 0, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = image.Pixel(x, y);
      // The last column gets 255 and the first 0. The lower bound of 1 avoids a division by zero
      // for an image one pixel wide; the next line does the same for the height.
      p[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
      // Wraps at 256 on purpose of the cast: at x + y = 86 the product 258 is stored as 2.
      p[2] = static_cast<unsigned char>((x + y) * 3);
    }
  }
  return image;
}

Image Strokes(int width, int height) {
  Image image = White(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The image is divided into cells of 6 by 10 pixels, of which column 5 and rows 7 to 9 stay
      // white as gaps. The glyph number varies from cell to cell and selects an upright bar in
      // column 0 to 2, a level bar in row 0, 2, 4 or 6, and for every fifth number a second
      // upright bar in column 4.
      int row = y % 10, col = x % 6, glyph = x / 6 + y / 10;
      bool ink = row < 7 && col < 5 &&
                 (col == glyph % 3 || row == (glyph % 4) * 2 || (glyph % 5 == 0 && col == 4));
      if (ink) std::fill_n(image.Pixel(x, y), 3, static_cast<unsigned char>(0));
    }
  }
  return image;
}

Image Noise(int width, int height, unsigned seed) {
  Image image = Solid(width, height, 0, 0, 0);
  // The same seed gives the same image each time. Adding 1 keeps seed 0 from starting at state 0,
  // which the shifts and xors below would never leave.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : image.rgb) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state >> 11);
  }
  return image;
}

Image Turned(const Image& image) {
  Image turned = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Pixel (x, y) comes from (width - 1 - x, height - 1 - y). Reading from the untouched
      // original matters, because turning in place would pick up pixels already overwritten.
      const unsigned char* from =
          &image.rgb[(std::size_t(image.height - 1 - y) * image.width + (image.width - 1 - x)) * 3];
      std::copy_n(from, 3, turned.Pixel(x, y));
    }
  }
  return turned;
}

std::string Ppm(const Image& image) {
  return "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n" +
         Bytes(image.rgb.data(), image.rgb.size());
}

std::vector<Image> ReadPpmPages(const std::string& data) {
  std::vector<Image> pages;
  std::size_t pos = 0;
  // Skips white space and comments, then returns the text up to the next white space and leaves
  // pos on that byte. The newline that ends a comment is skipped as ordinary white space.
  auto token = [&] {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        pos = data.find('\n', pos);
      } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    std::size_t start = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  while (pos < data.size()) {
    if (token() != "P6") break;
    Image page;
    page.width = std::stoi(token());
    page.height = std::stoi(token());
    token();  // 255
    // Exactly one white space byte separates the 255 from the pixels. Another call of token could
    // swallow pixel bytes that happen to equal a space, a newline or '#'.
    ++pos;
    std::size_t size = std::size_t(page.width) * page.height * 3;
    // A page whose pixels are cut short is left out, while the pages before it are still returned.
    if (pos + size > data.size()) break;
    page.rgb.assign(data.begin() + pos, data.begin() + pos + size);
    pos += size;
    pages.push_back(std::move(page));
  }
  return pages;
}

unsigned char GrayOf(unsigned char r, unsigned char g, unsigned char b) {
  // The order of the additions is part of the result, since double rounding can differ with it
  // before the truncation. Pure red gives 76.5 and so 76, not 77.
  double gray = (b * 0.11 + g * 0.59) + r * 0.3;
  return static_cast<unsigned char>(static_cast<int>(gray));
}

std::vector<unsigned char> GrayPixels(const Image& image) {
  std::vector<unsigned char> gray;
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    gray.push_back(GrayOf(image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]));
  }
  return gray;
}

std::string EncodeLine(const unsigned char* pixels, std::size_t count, std::size_t pixelBytes,
                       unsigned repeat) {
  auto pixel = [&](std::size_t i) { return Bytes(pixels + i * pixelBytes, pixelBytes); };
  std::string out(1, static_cast<char>(repeat));
  // For a count of 0 this wraps round, but then the loop does not run and the result is the repeat
  // byte alone.
  const std::size_t last = count - 1;
  std::size_t p = 0;
  while (p < count) {
    // The last pixel has no neighbour, so it must be handled before pixel(p + 1) is looked at. It
    // goes out as count byte 0, one pixel once.
    if (p == last) {
      out += '\0' + pixel(p);
      break;
    }
    // In both branches n is the run's length so far and q the pixel up to which neighbours have
    // been compared. Four equal pixels end with n = 4 and are written as 3 and the pixel.
    std::size_t n = 1, q = p + 1;
    if (pixel(p + 1) == pixel(p)) {
      n = 2;
      while (n < 128 && q < last && pixel(q + 1) == pixel(q)) ++n, ++q;
      out += static_cast<char>(n - 1) + pixel(q);
      p = q + 1;
    } else {
      while (n < 128 && q < last && pixel(q + 1) != pixel(q)) ++n, ++q;
      // A literal run stops before a pixel that equals its successor, leaving that one to start a
      // repeat. At the end of the line there is no successor, so the last pixel joins the run if
      // there is room: A B C gives 254 and all three.
      if (q == last && n < 128) ++n;
      // For A B B the literal run is A alone, so n is 1 and 256 is cut to the byte 0, which
      // correctly reads as one pixel once.
      out += static_cast<char>(257 - n);
      for (std::size_t i = 0; i < n; ++i) out += pixel(p + i);
      p += n;
    }
  }
  return out;
}

std::string PjlString(const std::string& value) {
  std::string kept;
  for (unsigned char c : value) {
    // A quote would end the quoted PJL value early and a line break would end its line, so both
    // are dropped. The unsigned type keeps bytes from 128 up, and with them UTF-8 text.
    if (c == '\t' || (c >= 32 && c != '"')) kept += static_cast<char>(c);
  }
  // At most 80 bytes, never half a UTF-8 character.
  if (kept.size() > 80) {
    // kept[80] is the first byte to go. If it continues a character, the cut moves back to where
    // that character begins: 79 letters followed by a two-byte character leave 79 bytes.
    std::size_t end = 80;
    while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept.resize(end);
  }
  return kept;
}

std::string JobHeader(const Job& job) {
  auto quoted = [](const std::string& value) { return "\"" + PjlString(value) + "\"\n"; };
  // An empty name counts as none and gets no line. The test looks at the name before PjlString
  // filters it.
  std::optional<std::string> owner = job.owner && !job.owner->empty() ? job.owner : std::nullopt;
  std::optional<std::string> title = job.title && !job.title->empty() ? job.title : std::nullopt;
  std::string h = kUel + "@PJL \n";
  // Owner and title lines alternate, and their order has to stay, because the tests compare whole
  // jobs byte for byte.
  if (owner) h += "@PJL SET USERNAME=" + quoted(*owner);
  if (title) h += "@PJL SET JOBNAME=" + quoted(*title);
  if (owner) h += "@PJL SET LOGINUSER=" + quoted(*owner);
  if (title) h += "@PJL JOB NAME=" + quoted(*title);
  const PaperSize& paper = PaperOf(job.pageSize);
  h += std::string("@PJL SET PAPER=") + paper.paperText + "\n";
  if (paper.margins == Margins::kBorderless) {
    h += "@PJL SET BORDERLESS=ON\n@PJL SET JTTOPMARGIN=0\n@PJL SET JTLEFTMARGIN=0\n"
         "@PJL SET JTRIGHTMARGIN=0\n@PJL SET JTBOTMARGIN=0\n";
  } else {
    // Wide margins change only the top and bottom; left and right stay at 300.
    std::string margin = paper.margins == Margins::kWide ? "1200" : "300";
    h += "@PJL SET BORDERLESS=OFF\n@PJL SET JTTOPMARGIN=" + margin + "\n@PJL SET JTBOTMARGIN=" +
         margin + "\n@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n";
  }
  h += job.colorMode == 0 ? "@PJL SET RENDERMODE=GRAYSCALE\n" : "@PJL SET RENDERMODE=COLOR\n";
  h += std::string("@PJL SET PRINTQUALITY=") +
       (job.resolution == 0 ? "DRAFT" : job.resolution == 2 ? "HIGH" : "NORMAL") + "\n";
  h += job.duplex == 1 || job.duplex == 2 ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n";
  h += "@PJL SET MEDIATYPE=" + MediaText(job.mediaType) + "\n";
  if (auto tray = TrayText(job.tray)) h += "@PJL SET SOURCETRAY=" + *tray + "\n";
  // This must be the last PJL line, since DecodeJob stops collecting lines there and expects RaS2
  // directly behind its newline.
  h += "@PJL SET FIDELITY=TRUE\n@PJL ENTER LANGUAGE=PWGRASTER\nRaS2";
  return h;
}

std::string JobTrailer(const Job& job) {
  std::string t = kUel;
  // This line ends in "\r\n", unlike the header's lines, and DecodeJob searches for exactly that
  // ending. Without a title the two UELs stand side by side.
  if (job.title && !job.title->empty()) t += "@PJL EOJ NAME=\"" + PjlString(*job.title) + "\"\r\n";
  return t + kUel;
}

std::string PageHeader(const Job& job) {
  const bool gray = job.colorMode == 0;
  // Fields not set below stay zero. The two texts replace exactly as many bytes as they have,
  // which keeps all later offsets in place.
  std::string h(kPageHeaderSize, '\0');
  h.replace(0, 9, "PwgRaster");
  h.replace(128, 4, "auto");
  PutBE32(h, 276, 300);
  PutBE32(h, 280, 300);
  PutBE32(h, 352, job.paperWidth);
  PutBE32(h, 356, job.paperHeight);
  PutBE32(h, 372, job.rasterWidth);
  PutBE32(h, 376, job.rasterHeight);
  PutBE32(h, 384, 8);
  PutBE32(h, 388, gray ? 8 : 24);
  // Must equal the width times the bytes per pixel, as DecodePage checks: 2480 pixels give 7440 in
  // colour and 2480 in gray. The sizes come from the job, so the images passed along with it need
  // the same dimensions.
  PutBE32(h, 392, job.rasterWidth * (gray ? 1 : 3));
  PutBE32(h, 400, gray ? 18 : 19);
  PutBE32(h, 420, gray ? 1 : 3);
  return h;
}

std::vector<unsigned char> PrintedPixels(const Job& job, const Image& image, bool turned) {
  // Turning comes before the gray conversion because Turned works on three bytes per pixel.
  Image upright = turned ? Turned(image) : image;
  return job.colorMode == 0 ? GrayPixels(upright) : upright.rgb;
}

std::vector<std::string> PageRecords(const Job& job, const Image& image, bool turned) {
  const std::size_t pixelBytes = job.colorMode == 0 ? 1 : 3;
  const std::size_t lineBytes = image.width * pixelBytes;
  const std::vector<unsigned char> pixels = PrintedPixels(job, image, turned);
  std::vector<std::string> records;
  std::size_t y = 0;
  while (y < std::size_t(image.height)) {
    const unsigned char* line = &pixels[y * lineBytes];
    unsigned lines = 1;
    // The height is tested before the lines are compared, so nothing below the last line is read.
    // 300 equal lines become two records, of 256 and 44 lines, with repeat bytes 255 and 43.
    while (lines < kMaxRecordLines && y + lines < std::size_t(image.height) &&
           std::equal(line, line + lineBytes, line + lines * lineBytes)) {
      ++lines;
    }
    records.push_back(EncodeLine(line, image.width, pixelBytes, lines - 1));
    y += lines;
  }
  return records;
}

std::vector<std::string> JobPieces(const Job& job, const std::vector<Image>& sheets) {
  std::vector<std::string> pieces{JobHeader(job)};
  int written = 0;
  for (const Image& sheet : sheets) {
    // Skipped sheets are not counted, so they do not shift fronts and backs: of a sheet, a blank
    // and another sheet, the last is the second one written and so a back side.
    if (job.skipBlank && IsBlank(sheet)) continue;
    ++written;
    // The two reasons do not cancel out: a back side on a paper that is always turned is still
    // turned just once.
    bool turned = (job.duplex == 2 && written % 2 == 0) || PaperOf(job.pageSize).turned;
    pieces.push_back(PageHeader(job));
    for (std::string& record : PageRecords(job, sheet, turned)) pieces.push_back(std::move(record));
  }
  pieces.push_back(JobTrailer(job));
  return pieces;
}

std::string ExpectedJob(const Job& job, const std::vector<Image>& sheets) {
  std::string all;
  for (const std::string& piece : JobPieces(job, sheets)) all += piece;
  return all;
}

std::uint32_t Page::Field(std::size_t offset) const {
  std::uint32_t value = 0;
  // Without the cast, a byte from 0x80 up could be sign-extended where char is signed, and its
  // ones would overwrite the higher bytes already gathered.
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(header[offset + i]);
  return value;
}

// Works in stages, PJL lines, pages and trailer, each entered only while no error is recorded.
// After a failure the result still holds what was decoded before it, together with the first
// error.
DecodedJob DecodeJob(const std::string& output) {
  DecodedJob job;
  Reader in{output, 0, {}};
  if (in.Take(kUel)) {
    while (true) {
      std::size_t end = output.find('\n', in.pos);
      if (end == std::string::npos) {
        in.Fail("PJL header without ENTER LANGUAGE");
        break;
      }
      job.pjlLines.push_back(output.substr(in.pos, end + 1 - in.pos));
      in.pos = end + 1;
      if (job.pjlLines.back() == "@PJL ENTER LANGUAGE=PWGRASTER\n") break;
    }
  }
  if (in.error.empty() && in.Take("RaS2")) {
    // Anything other than a page's opening text ends the loop without an error; the check for the
    // UEL below then decides whether it is the trailer.
    while (output.compare(in.pos, 9, "PwgRaster") == 0) {
      job.pages.emplace_back();
      if (!DecodePage(in, job.pages.back())) break;
    }
  }
  if (in.error.empty() && in.Take(kUel)) {
    const std::string eoj = "@PJL EOJ NAME=\"";
    if (output.compare(in.pos, eoj.size(), eoj) == 0) {
      std::size_t end = output.find("\"\r\n", in.pos + eoj.size());
      if (end == std::string::npos) {
        in.Fail("EOJ line not ended");
      } else {
        job.eojName = output.substr(in.pos + eoj.size(), end - in.pos - eoj.size());
        in.pos = end + 3;
      }
    }
    // The second UEL has to be the very end of the output, so extra bytes are reported even when
    // all pages decoded.
    if (in.error.empty() && in.Take(kUel) && in.pos != output.size()) in.Fail("bytes after the trailer");
  }
  job.error = in.error;
  return job;
}

}  // namespace qxref
