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

RangeSent SendColorLines(const PageLines& page, std::size_t begin, std::size_t stopFrom, RecordSender& sender,
                         unsigned char* reversed, const std::function<bool()>& cancelled) {
  const std::size_t rgbBytes = page.pixels * 3;
  const unsigned char* previous = nullptr;
  std::size_t k = begin;
  for (; k < page.lines; ++k) {
    if (cancelled()) return {RangeResult::kCancelled, k};
    const unsigned char* source = page.Source(k);
    const bool same = previous && std::memcmp(source, previous, rgbBytes) == 0;
    if (!same && k > begin && k >= stopFrom) break;
    previous = source;
    auto line = [&]() -> const unsigned char* {
      if (!page.turned) return source;
      ReversePixels(reversed, source, page.pixels, 3);
      return reversed;
    };
    if (RangeResult result = sender.Next(same, line); result != RangeResult::kOk) return {result, k};
  }
  return {sender.Flush(), k};
}

RangeSent SendGrayLines(const PageLines& page, std::size_t begin, std::size_t stopFrom, RecordSender& sender,
                        unsigned char* scratch, unsigned char* latest, const std::function<bool()>& cancelled) {
  const std::size_t rgbBytes = page.pixels * 3;
  // `latest` holds the gray form of the previous line.
  const unsigned char* previous = nullptr;
  std::size_t k = begin;
  for (; k < page.lines; ++k) {
    if (cancelled()) return {RangeResult::kCancelled, k};
    const unsigned char* source = page.Source(k);
    bool same = previous && std::memcmp(source, previous, rgbBytes) == 0;
    if (!same) {
      MakeGrayLine(scratch, source, page.pixels);
      if (page.turned) std::reverse(scratch, scratch + page.pixels);
      same = previous && std::memcmp(scratch, latest, page.pixels) == 0;
      if (!same && k > begin && k >= stopFrom) break;
      // The held record may point at `latest`; it stays intact in `scratch`
      // until the next conversion, after the record has been written.
      if (!same) std::swap(scratch, latest);
    }
    previous = source;
    if (RangeResult result = sender.Next(same, [latest] { return latest; }); result != RangeResult::kOk) {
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
  return page.gray ? SendGrayLines(page, begin, stopFrom, sender, buffers.gray.data(), buffers.prevGray.data(),
                                   cancelled)
                   : SendColorLines(page, begin, stopFrom, sender, buffers.reversed.data(), cancelled);
}

}  // namespace qx::printjob
