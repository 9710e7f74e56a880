// SPDX-License-Identifier: Apache-2.0
// PPM page header scanner and the block reader of the pixel data.
#include "pages/ppmstream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace qx::pages {

using namespace qx::base;

namespace {

bool IsHeaderSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// getc that goes on after a signal interrupted the read, unless the signal
// asked to cancel the job.
int GetChar(std::FILE* fp, const CancelCheck& cancelled) {
  while (true) {
    int c = std::getc(fp);
    if (c != EOF || !std::ferror(fp) || std::feof(fp)) return c;
    if (errno != EINTR || Cancelled(cancelled)) return EOF;
    std::clearerr(fp);
  }
}

class HeaderToken {
 public:
  void Add(char c) {
    if (length_ < kPpmTokenMax) text_[length_] = c;
    ++length_;
  }
  bool Empty() const { return length_ == 0; }
  bool IsMagic() const { return length_ == 2 && std::memcmp(text_, "P6", 2) == 0; }
  void Clear() { length_ = 0; }

  // The token as a decimal number, saturating; empty when it is not one.
  std::optional<std::uint64_t> Number() const {
    if (length_ == 0) return std::nullopt;
    if (length_ > kPpmTokenMax) return Saturated();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length_; ++i) {
      if (text_[i] < '0' || text_[i] > '9') return std::nullopt;
      unsigned digit = static_cast<unsigned>(text_[i] - '0');
      if (value > (UINT64_MAX - digit) / 10) return Saturated();
      value = value * 10 + digit;
    }
    return value;
  }

 private:
  char text_[kPpmTokenMax];
  std::size_t length_ = 0;

  // An over-long token counts as a number too large for any page when the
  // characters kept are digits.
  std::optional<std::uint64_t> Saturated() const {
    for (std::size_t i = 0; i < length_ && i < kPpmTokenMax; ++i) {
      if (text_[i] < '0' || text_[i] > '9') return std::nullopt;
    }
    return UINT64_MAX;
  }
};

void Keep(const HeaderToken& token, int field, PpmFields* fields) {
  if (!fields) return;
  std::optional<std::uint64_t>* slots[] = {nullptr, &fields->width, &fields->height, &fields->maxValue};
  if (slots[field]) *slots[field] = token.Number();
}

}  // namespace

int ReadPpmFileHeader(std::FILE* fp, PpmFields* fields, const CancelCheck& cancelled) {
  enum Field { kMagic, kWidth, kHeight, kMaxValue };
  if (fields) *fields = {};
  int field = kMagic;
  HeaderToken token;
  bool inComment = false;
  bool seenInput = false;
  bool leadingSpace = false;  // white space alone up to the end is no page

  while (true) {
    int c = GetChar(fp, cancelled);
    if (c == EOF) return seenInput && !leadingSpace ? kHeaderBad : kHeaderEnd;
    if (!seenInput || leadingSpace) {
      if (IsHeaderSpace(c)) {
        seenInput = leadingSpace = true;
        continue;
      }
      if (leadingSpace) {
        // Space where the header should begin: the byte after it stays unread.
        std::ungetc(c, fp);
        return kHeaderBad;
      }
    }
    seenInput = true;
    if (inComment) {
      inComment = c != '\r' && c != '\n';
    } else if (c == '#' && token.Empty()) {
      inComment = true;
    } else if (IsHeaderSpace(c)) {
      if (token.Empty()) return kHeaderBad;
      if (field == kMagic && !token.IsMagic()) return kHeaderBad;
      Keep(token, field, fields);
      if (field == kMaxValue) return kHeaderPage;
      ++field;
      token.Clear();
    } else {
      token.Add(static_cast<char>(c));
    }
  }
}

std::size_t ReadBlock(std::FILE* fp, void* buffer, std::size_t size, const CancelCheck& cancelled) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    done += std::fread(bytes + done, 1, size - done, fp);
    if (done == size || std::feof(fp) || !std::ferror(fp)) break;
    if (errno != EINTR || Cancelled(cancelled)) break;
    std::clearerr(fp);
  }
  return done;
}

namespace {

constexpr unsigned char kWhite = 255;

// Reads and drops `size` bytes; false when the input ends first.
bool Skip(std::FILE* fp, std::uint64_t size, const CancelCheck& cancelled) {
  unsigned char scratch[16384];
  while (size > 0) {
    std::size_t part = size < sizeof scratch ? static_cast<std::size_t>(size) : sizeof scratch;
    if (ReadBlock(fp, scratch, part, cancelled) != part) return false;
    size -= part;
  }
  return true;
}

// The input ended after `filled` bytes of the page: the rest is white.
PixelRead EndedEarly(unsigned char* page, std::size_t filled, std::size_t pageBytes, bool anyByte,
                     const CancelCheck& cancelled) {
  std::memset(page + filled, kWhite, pageBytes - filled);
  if (Cancelled(cancelled)) return PixelRead::kStopped;
  return anyByte ? PixelRead::kCutShort : PixelRead::kNoPixels;
}

// The image line by line: only a page of another size comes here.
PixelRead ReadPlacedImage(std::FILE* fp, unsigned char* page, ImageSize raster, ImageSize image,
                          const CancelCheck& cancelled) {
  const std::size_t stride = static_cast<std::size_t>(raster.width) * 3;
  const std::size_t pageBytes = stride * static_cast<std::size_t>(raster.height);
  const std::uint64_t kept = std::min(raster.width, image.width) * 3;  // bytes of a line kept
  const std::uint64_t lineBytes = image.width * 3;
  if (lineBytes == 0) {  // an image without pixels: no line to read
    std::memset(page, kWhite, pageBytes);
    return PixelRead::kWhole;
  }
  bool anyByte = false;
  auto endedAt = [&](std::size_t filled) { return EndedEarly(page, filled, pageBytes, anyByte, cancelled); };
  for (std::uint64_t y = 0; y < image.height; ++y) {
    if (y >= raster.height) {
      if (!Skip(fp, lineBytes, cancelled)) return endedAt(pageBytes);
      anyByte = true;
      continue;
    }
    unsigned char* line = page + static_cast<std::size_t>(y) * stride;
    std::size_t got = ReadBlock(fp, line, static_cast<std::size_t>(kept), cancelled);
    anyByte = anyByte || got > 0;
    if (got < kept) return endedAt(static_cast<std::size_t>(line - page) + got);
    std::memset(line + kept, kWhite, stride - static_cast<std::size_t>(kept));
    if (!Skip(fp, lineBytes - kept, cancelled)) return endedAt(static_cast<std::size_t>(line - page) + stride);
  }
  const std::size_t covered = static_cast<std::size_t>(std::min(image.height, raster.height)) * stride;
  std::memset(page + covered, kWhite, pageBytes - covered);
  return PixelRead::kWhole;
}

}  // namespace

PixelRead ReadPageImage(std::FILE* fp, unsigned char* page, ImageSize raster, ImageSize image,
                        const CancelCheck& cancelled) {
  if (image != raster) return ReadPlacedImage(fp, page, raster, image, cancelled);
  const std::size_t size = static_cast<std::size_t>(raster.width * 3 * raster.height);
  std::size_t got = ReadBlock(fp, page, size, cancelled);
  if (got == size) return PixelRead::kWhole;
  return EndedEarly(page, got, size, got > 0, cancelled);
}

}  // namespace qx::pages
