// SPDX-License-Identifier: Apache-2.0
// A page's lines as records.
//
// A line that equals the line before costs one comparison: lines are encoded
// only when their record is written, and identical lines are found by
// comparing the source lines (and, in gray, the gray lines, since different
// colours can give the same gray).
#include "printjob/linerecords.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "printjob/makegray.h"

namespace qx::printjob {

namespace {

constexpr std::uint32_t kMaxRecordLines = 256;

void ReversePixels(unsigned char* out, const unsigned char* in, std::size_t pixels, std::size_t bpp) {
  const unsigned char* from = in + (pixels - 1) * bpp;
  for (std::size_t i = 0; i < pixels; ++i, out += bpp, from -= bpp) std::memcpy(out, from, bpp);
}

// Holds the line of the record being built until a different line, or the
// 256th identical one, ends the record.
class RecordSender {
 public:
  RecordSender(OutputDevice& out, RasterEncoder& encoder) : out_(out), encoder_(encoder) {}

  // The next line of the page: one more of the held record when `same` (it
  // equals the line before), else the held record is written and the line
  // that `line()` gives, asked for only then, starts the next one.
  template <typename Line>
  RangeResult Next(bool same, Line line) {
    if (same && held_) {
      if (++lines_ < kMaxRecordLines) return RangeResult::kOk;
      return Flush();
    }
    if (RangeResult result = Flush(); result != RangeResult::kOk) return result;
    held_ = line();
    lines_ = 1;
    return RangeResult::kOk;
  }

  // Writes the held record, if any, and holds nothing.
  RangeResult Flush() {
    if (!held_) return RangeResult::kOk;
    const unsigned char* line = std::exchange(held_, nullptr);
    const long length = raster_write(&encoder_, line);
    if (length < 0) return RangeResult::kNoMemory;
    encoder_.pWorkBuf[0] = static_cast<unsigned char>(lines_ - 1);
    const bool written =
        out_.WriteAll(reinterpret_cast<const char*>(encoder_.pWorkBuf.get()), static_cast<std::size_t>(length));
    return written ? RangeResult::kOk : RangeResult::kWriteFailed;
  }

 private:
  OutputDevice& out_;
  RasterEncoder& encoder_;
  const unsigned char* held_ = nullptr;
  std::uint32_t lines_ = 0;
};

// The lines in RGB: a line equals the one before when its bytes do; a
// turned line is encoded from its pixels reversed.
class ColorLines {
 public:
  ColorLines(const PageLines& page, unsigned char* reversed)
      : pixels_(page.pixels), turned_(page.turned), reversed_(reversed) {}
  bool Same(const unsigned char* source, const unsigned char* previous) const {
    return previous && std::memcmp(source, previous, pixels_ * 3) == 0;
  }
  const unsigned char* Line(const unsigned char* source) const {
    if (!turned_) return source;
    ReversePixels(reversed_, source, pixels_, 3);
    return reversed_;
  }

 private:
  std::size_t pixels_;
  bool turned_;
  unsigned char* reversed_;
};

// The lines in gray: a line equals the one before when its bytes do or,
// since different colours can give the same gray, when its gray form does.
// `latest` holds the gray form of the line before.
class GrayLines {
 public:
  GrayLines(const PageLines& page, unsigned char* scratch, unsigned char* latest)
      : pixels_(page.pixels), turned_(page.turned), scratch_(scratch), latest_(latest) {}
  bool Same(const unsigned char* source, const unsigned char* previous) {
    if (previous && std::memcmp(source, previous, pixels_ * 3) == 0) return true;
    MakeGrayLine(scratch_, source, pixels_);
    if (turned_) std::reverse(scratch_, scratch_ + pixels_);
    if (previous && std::memcmp(scratch_, latest_, pixels_) == 0) return true;
    // The held record may point at `latest`; it stays intact in `scratch`
    // until the next conversion, after the record has been written.
    std::swap(scratch_, latest_);
    return false;
  }
  const unsigned char* Line(const unsigned char*) const { return latest_; }

 private:
  std::size_t pixels_;
  bool turned_;
  unsigned char* scratch_;
  unsigned char* latest_;
};

// The records of the lines from `begin` until the first line at or after
// `stopFrom` that begins a record, the lines seen as `lines` sees them.
template <typename Lines>
RangeSent SendLines(const PageLines& page, std::size_t begin, std::size_t stopFrom, Lines lines,
                    RecordSender& sender, const std::function<bool()>& cancelled) {
  const unsigned char* previous = nullptr;
  std::size_t k = begin;
  for (; k < page.lines; ++k) {
    if (cancelled()) return {RangeResult::kCancelled, k};
    const unsigned char* source = page.Source(k);
    const bool same = lines.Same(source, previous);
    if (!same && k > begin && k >= stopFrom) break;
    previous = source;
    if (RangeResult result = sender.Next(same, [&lines, source] { return lines.Line(source); });
        result != RangeResult::kOk) {
      return {result, k};
    }
  }
  return {sender.Flush(), k};
}

// Whether line k differs from line k - 1 as the encoder sees them.
bool BeginsRecord(const PageLines& page, std::size_t k, LineBuffers& scratch) {
  const unsigned char* above = page.Source(k - 1);
  const unsigned char* line = page.Source(k);
  if (std::memcmp(above, line, page.pixels * 3) == 0) return false;
  if (!page.gray) return true;
  MakeGrayLine(scratch.gray.data(), above, page.pixels);
  MakeGrayLine(scratch.prevGray.data(), line, page.pixels);
  return std::memcmp(scratch.gray.data(), scratch.prevGray.data(), page.pixels) != 0;
}

}  // namespace

bool LineBuffers::Size(const PjpInfo& job) {
  const auto pixels = static_cast<std::size_t>(job.nRasterWidth);
  try {
    reversed.resize(pixels * 3);
    gray.resize(pixels);
    prevGray.resize(pixels);
  } catch (const std::bad_alloc&) {
    return false;
  }
  encoder.nLineCount = 1;
  encoder.nPixelBytes = job.nColorMode == 0 ? 1 : 3;
  encoder.nLineBytes = static_cast<std::uint32_t>(pixels * encoder.nPixelBytes);
  return ReserveWorkBuf(&encoder);
}

std::size_t FirstRecordStart(const PageLines& page, std::size_t from, std::size_t to, LineBuffers& scratch) {
  for (std::size_t k = from; k < to; ++k) {
    if (BeginsRecord(page, k, scratch)) return k;
  }
  return to;
}

RangeSent SendLineRange(OutputDevice& out, const PageLines& page, std::size_t begin, std::size_t stopFrom,
                          LineBuffers& buffers, const std::function<bool()>& cancelled) {
  RecordSender sender(out, buffers.encoder);
  if (page.gray) {
    return SendLines(page, begin, stopFrom, GrayLines(page, buffers.gray.data(), buffers.prevGray.data()), sender,
                     cancelled);
  }
  return SendLines(page, begin, stopFrom, ColorLines(page, buffers.reversed.data()), sender, cancelled);
}

}  // namespace qx::printjob
