// SPDX-License-Identifier: Apache-2.0
// The PWG Raster page: header, blank test and line sender.
//
// A line that equals the line before costs one comparison: lines are encoded
// only when their record is written, and identical lines are found by
// comparing the source lines (and, in gray, the gray lines, since different
// colours can give the same gray).
#include "printjob/pwgpage.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "printjob/makegray.h"
#include "settings/papercatalog.h"

namespace qx::printjob {

namespace {

constexpr std::uint32_t kResolution = 300;

void PutBE32(PwgHeader& header, std::size_t offset, std::uint32_t value) {
  header[offset] = static_cast<unsigned char>(value >> 24);
  header[offset + 1] = static_cast<unsigned char>(value >> 16);
  header[offset + 2] = static_cast<unsigned char>(value >> 8);
  header[offset + 3] = static_cast<unsigned char>(value);
}

// 16-bit job fields are widened with their sign.
std::uint32_t Widen(std::int16_t value) { return static_cast<std::uint32_t>(std::int32_t{value}); }

constexpr std::uint32_t kMaxRecordLines = 256;

void ReversePixels(unsigned char* out, const unsigned char* in, std::size_t pixels,
                   std::size_t bpp) {
  const unsigned char* from = in + (pixels - 1) * bpp;
  for (std::size_t i = 0; i < pixels; ++i, out += bpp, from -= bpp) {
    std::memcpy(out, from, bpp);
  }
}

// Holds the line of the record being built until a different line, or the
// 256th identical one, ends the record.
class RecordSender {
 public:
  RecordSender(Output& out, RasterEncoder& encoder) : out_(out), encoder_(encoder) {}

  enum Result { kOk, kWriteFailed, kNoMemory };

  // The next line of the page: one more of the held record when `same` (it
  // equals the line before), else the held record is written and the line
  // that `line()` gives, asked for only then, starts the next one.
  template <typename Line>
  Result Next(bool same, Line line) {
    if (same && held_) {
      if (++lines_ < kMaxRecordLines) return kOk;
      return Flush();
    }
    if (Result result = Flush()) return result;
    held_ = line();
    lines_ = 1;
    return kOk;
  }

  // Writes the held record, if any, and holds nothing.
  Result Flush() {
    if (!held_) return kOk;
    const unsigned char* line = std::exchange(held_, nullptr);
    long length = raster_write(&encoder_, line);
    if (length < 0) return kNoMemory;
    encoder_.pWorkBuf[0] = static_cast<unsigned char>(lines_ - 1);
    bool written = out_.Write(encoder_.pWorkBuf.get(), static_cast<std::size_t>(length));
    return written ? kOk : kWriteFailed;
  }

 private:
  Output& out_;
  RasterEncoder& encoder_;
  const unsigned char* held_ = nullptr;
  std::uint32_t lines_ = 0;
};

struct PageGeometry {
  const unsigned char* image;
  std::size_t lines;
  std::size_t pixels;
  std::size_t stride;  // bytes per source line
  bool turned;
  const unsigned char* Source(std::size_t k) const {
    return image + (turned ? lines - 1 - k : k) * stride;
  }
};

// Lines `begin` to `end` of the page (in the order they are sent); the
// first starts a record.
RecordSender::Result SendColorLines(const PageGeometry& page, std::size_t begin, std::size_t end,
                                    RecordSender& sender, unsigned char* reversed,
                                    const std::function<bool()>& cancelled) {
  const std::size_t rgbBytes = page.pixels * 3;
  const unsigned char* previous = nullptr;
  for (std::size_t k = begin; k < end; ++k) {
    if (cancelled()) return RecordSender::kOk;
    const unsigned char* source = page.Source(k);
    bool same = previous && std::memcmp(source, previous, rgbBytes) == 0;
    previous = source;
    auto line = [&]() -> const unsigned char* {
      if (!page.turned) return source;
      ReversePixels(reversed, source, page.pixels, 3);
      return reversed;
    };
    if (auto result = sender.Next(same, line)) return result;
  }
  return sender.Flush();
}

RecordSender::Result SendGrayLines(const PageGeometry& page, std::size_t begin, std::size_t end,
                                   RecordSender& sender, unsigned char* scratch, unsigned char* latest,
                                   const std::function<bool()>& cancelled) {
  const std::size_t rgbBytes = page.pixels * 3;
  // `latest` holds the gray form of the previous line.
  const unsigned char* previous = nullptr;
  for (std::size_t k = begin; k < end; ++k) {
    if (cancelled()) return RecordSender::kOk;
    const unsigned char* source = page.Source(k);
    bool same = previous && std::memcmp(source, previous, rgbBytes) == 0;
    if (!same) {
      MakeGrayLine(scratch, source, page.pixels);
      if (page.turned) std::reverse(scratch, scratch + page.pixels);
      same = previous && std::memcmp(scratch, latest, page.pixels) == 0;
      // The held record may point at `latest`; it stays intact in `scratch`
      // until the next conversion, after the record has been written.
      if (!same) std::swap(scratch, latest);
    }
    previous = source;
    if (auto result = sender.Next(same, [latest] { return latest; })) return result;
  }
  return sender.Flush();
}

RecordSender::Result SendLines(Output& out, const PageGeometry& page, bool gray, std::size_t begin,
                               std::size_t end, PageLineSender::LineBuffers& buffers,
                               const std::function<bool()>& cancelled) {
  RecordSender sender(out, buffers.encoder);
  return gray ? SendGrayLines(page, begin, end, sender, buffers.gray.data(), buffers.prevGray.data(), cancelled)
              : SendColorLines(page, begin, end, sender, buffers.reversed.data(), cancelled);
}

// Whether line k differs from line k - 1 as the encoder sees them: in their
// RGB bytes, and in gray also in their gray form.
bool BeginsRecord(const PageGeometry& page, bool gray, std::size_t k, PageLineSender::LineBuffers& scratch) {
  const unsigned char* above = page.Source(k - 1);
  const unsigned char* line = page.Source(k);
  if (std::memcmp(above, line, page.pixels * 3) == 0) return false;
  if (!gray) return true;
  MakeGrayLine(scratch.gray.data(), above, page.pixels);
  MakeGrayLine(scratch.prevGray.data(), line, page.pixels);
  return std::memcmp(scratch.gray.data(), scratch.prevGray.data(), page.pixels) != 0;
}

// The line nearest the middle of the page that begins a record, where the
// page can be cut in two; 0 when there is none (all its lines are alike).
std::size_t MiddleCut(const PageGeometry& page, bool gray, PageLineSender::LineBuffers& scratch) {
  const std::size_t middle = page.lines / 2;
  // The middle line, then one below, one above, two below...: lines 1 on.
  for (std::size_t step = 0; step <= middle || middle + step < page.lines; ++step) {
    const std::size_t below = middle + step, above = middle - step;
    if (below < page.lines && below > 0 && BeginsRecord(page, gray, below, scratch)) return below;
    if (step > 0 && step < middle && BeginsRecord(page, gray, above, scratch)) return above;
  }
  return 0;
}

PageLineSender::Result Outcome(RecordSender::Result result) {
  return result == RecordSender::kNoMemory ? PageLineSender::Result::kNoMemory : PageLineSender::Result::kOk;
}

}  // namespace

PwgHeader BuildPwgHeader(const PjpInfo& job) {
  PwgHeader header{};
  std::memcpy(header.data(), kPageMagic.data(), kPageMagic.size());
  std::memcpy(header.data() + 128, "auto", 4);
  bool gray = job.nColorMode == 0;
  PutBE32(header, 276, kResolution);
  PutBE32(header, 280, kResolution);
  PutBE32(header, 352, Widen(job.nPaperWidth));
  PutBE32(header, 356, Widen(job.nPaperHeight));
  PutBE32(header, 372, Widen(job.nRasterWidth));
  PutBE32(header, 376, Widen(job.nRasterHeight));
  PutBE32(header, 384, 8);
  PutBE32(header, 388, gray ? 8 : 24);
  PutBE32(header, 392, gray ? Widen(job.nRasterWidth) : static_cast<std::uint32_t>(job.nBytesPerLine));
  PutBE32(header, 400, gray ? kColorSpaceGray : kColorSpaceRgb);
  PutBE32(header, 420, gray ? 1 : 3);
  return header;
}

bool IsWhitePage(const unsigned char* image, std::size_t size) {
  if (size < 4) return false;
  // Eight bytes at a time; a printed page usually fails within its first lines.
  constexpr std::uint64_t kWhite = ~std::uint64_t{0};
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, image + i, sizeof word);
    if (word != kWhite) return false;
  }
  for (; i < size; ++i) {
    if (image[i] != 255) return false;
  }
  return true;
}

bool SkipsBlankPage(const PjpInfo& job, const unsigned char* image) {
  if (!job.pszSkipBlank || std::string_view(job.pszSkipBlank) != "ON") return false;
  std::int64_t size = std::int64_t{job.nRasterHeight} * job.nBytesPerLine;
  return size >= 4 && IsWhitePage(image, static_cast<std::size_t>(size));
}

bool IsTurnedPage(const PjpInfo& job, std::int64_t pageHeaders) {
  bool backSide = job.nDuplex == 2 && pageHeaders % 2 == 0;
  const settings::Paper* paper = settings::PaperOfId(job.nPaperType);
  return backSide || (paper && paper->TurnedPages());
}

bool MemoryDevice::WriteAll(const char* data, std::size_t size) {
  try {
    bytes_.insert(bytes_.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

PageLineSender::Result PageLineSender::LineBuffers::Size(const PjpInfo& job) {
  const auto pixels = static_cast<std::size_t>(job.nRasterWidth);
  try {
    reversed.resize(pixels * 3);
    gray.resize(pixels);
    prevGray.resize(pixels);
  } catch (const std::bad_alloc&) {
    return Result::kNoMemory;
  }
  encoder.nLineCount = 1;
  encoder.nPixelBytes = job.nColorMode == 0 ? 1 : 3;
  encoder.nLineBytes = static_cast<std::uint32_t>(pixels * encoder.nPixelBytes);
  return ReserveWorkBuf(&encoder) ? Result::kOk : Result::kNoMemory;
}

PageLineSender::Result PageLineSender::Prepare(const PjpInfo& job) {
  if (job.nRasterHeight <= 0 || job.nRasterWidth <= 0) return Result::kOk;
  return upper_.Size(job);
}

PageLineSender::Result PageLineSender::Send(Output& out, const PjpInfo& job, const unsigned char* image,
                                            bool turned, const std::function<bool()>& cancelled) {
  if (job.nRasterHeight <= 0 || job.nRasterWidth <= 0) return Result::kOk;
  if (Prepare(job) == Result::kNoMemory) return Result::kNoMemory;
  const bool gray = job.nColorMode == 0;
  PageGeometry page{image, static_cast<std::size_t>(job.nRasterHeight),
                    static_cast<std::size_t>(job.nRasterWidth),
                    static_cast<std::size_t>(job.nBytesPerLine), turned};
  // The second part is a help, never a need: without its buffers or its
  // thread the page goes in one part.
  const std::size_t cut = lower_.Size(job) == Result::kOk ? MiddleCut(page, gray, lower_) : 0;
  if (cut == 0) return Outcome(SendLines(out, page, gray, 0, page.lines, upper_, cancelled));
  lowerBytes_.Clear();
  lowerOut_.Reset();
  RecordSender::Result lowerResult = RecordSender::kOk;
  std::thread lower;
  try {
    lower = std::thread([&] {
      lowerResult = SendLines(lowerOut_, page, gray, cut, page.lines, lower_, cancelled);
      if (lowerResult == RecordSender::kOk && !lowerOut_.Flush()) lowerResult = RecordSender::kNoMemory;
    });
  } catch (const std::system_error&) {
    return Outcome(SendLines(out, page, gray, 0, page.lines, upper_, cancelled));
  }
  const RecordSender::Result upperResult = SendLines(out, page, gray, 0, cut, upper_, cancelled);
  lower.join();
  if (upperResult != RecordSender::kOk || out.Failed() || cancelled()) return Outcome(upperResult);
  if (lowerResult == RecordSender::kOk) {
    out.Write(lowerBytes_.bytes().data(), lowerBytes_.bytes().size());
    return Result::kOk;
  }
  // No memory for the lower part's bytes: it is sent again, directly.
  return Outcome(SendLines(out, page, gray, cut, page.lines, upper_, cancelled));
}

}  // namespace qx::printjob
