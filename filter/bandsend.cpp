// The band sender: the page in the band buffer becomes compressed PWG Raster
// lines. Monochrome jobs are converted to gray; the back sides of long-edge
// duplex jobs and pages on the papers 73 and 80 are turned by 180 degrees.
// Runs of identical lines become one record of up to 256 lines.
//
// A line that equals the line before costs one comparison: lines are encoded
// only when their record is written, and identical lines are found by
// comparing the source lines (and, in gray, the gray lines, since different
// colours can give the same gray).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Mfunc.h"
#include "cancel.h"
#include "compress.h"
#include "makegray.h"
#include "output.h"
#include "rasterwrite.h"

namespace {

constexpr std::uint32_t kMaxRecordLines = 256;
constexpr std::int16_t kTurnedPapers[] = {73, 80};

// Line buffers sized from the job, kept for the whole run.
struct LineBuffers {
  std::vector<unsigned char> reversed;  // one RGB line, pixels reversed
  std::vector<unsigned char> gray;      // the newest gray line
  std::vector<unsigned char> prevGray;  // the gray line before it
};

LineBuffers& Buffers() {
  static LineBuffers buffers;
  return buffers;
}

bool SizeBuffers(std::size_t pixels) {
  LineBuffers& b = Buffers();
  try {
    b.reversed.resize(pixels * 3);
    b.gray.resize(pixels);
    b.prevGray.resize(pixels);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ReportNoMemory() {
  std::fputs("ERROR: ", stderr);
  std::fputs("Insufficient memory!\n", stderr);
  MarkCopyLost();
}

bool IsTurned(const PjpInfo& job, const SendInfo& send) {
  bool backSide = job.nDuplex == 2 && send.pPDev->nPageCount % 2 == 0;
  return backSide || std::find(std::begin(kTurnedPapers), std::end(kTurnedPapers),
                               job.nPaperType) != std::end(kTurnedPapers);
}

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
  explicit RecordSender(RasterEncoder& encoder) : encoder_(encoder) {}

  bool holding() const { return held_ != nullptr; }

  void Hold(const unsigned char* line) {
    held_ = line;
    lines_ = 1;
  }

  enum Result { kOk, kWriteFailed, kNoMemory };

  // Adds a line equal to the held one.
  Result Repeat() {
    if (++lines_ < kMaxRecordLines) return kOk;
    return Flush();
  }

  // Writes the held record, if any, and holds nothing.
  Result Flush() {
    if (!held_) return kOk;
    const unsigned char* line = std::exchange(held_, nullptr);
    long length = raster_write(&encoder_, line);
    if (length < 0) return kNoMemory;
    encoder_.pWorkBuf[0] = static_cast<unsigned char>(lines_ - 1);
    bool written = pswrite(reinterpret_cast<const char*>(encoder_.pWorkBuf.get()),
                           static_cast<unsigned long>(length));
    return written ? kOk : kWriteFailed;
  }

 private:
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

RecordSender::Result SendColorLines(const PageGeometry& page, RecordSender& sender) {
  const std::size_t rgbBytes = page.pixels * 3;
  unsigned char* reversed = Buffers().reversed.data();
  const unsigned char* previous = nullptr;
  for (std::size_t k = 0; k < page.lines; ++k) {
    if (CancelRequested()) return RecordSender::kOk;
    const unsigned char* source = page.Source(k);
    bool same = previous && std::memcmp(source, previous, rgbBytes) == 0;
    previous = source;
    if (same && sender.holding()) {
      if (auto result = sender.Repeat()) return result;
      continue;
    }
    if (auto result = sender.Flush()) return result;
    if (page.turned) {
      ReversePixels(reversed, source, page.pixels, 3);
      source = reversed;
    }
    sender.Hold(source);
  }
  return sender.Flush();
}

RecordSender::Result SendGrayLines(const PageGeometry& page, RecordSender& sender) {
  const std::size_t rgbBytes = page.pixels * 3;
  LineBuffers& b = Buffers();
  unsigned char* scratch = b.gray.data();
  unsigned char* latest = b.prevGray.data();  // the gray form of the previous line
  const unsigned char* previous = nullptr;
  for (std::size_t k = 0; k < page.lines; ++k) {
    if (CancelRequested()) return RecordSender::kOk;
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
    if (same && sender.holding()) {
      if (auto result = sender.Repeat()) return result;
      continue;
    }
    if (auto result = sender.Flush()) return result;
    sender.Hold(latest);
  }
  return sender.Flush();
}

}  // namespace

std::int16_t MSendBandData(PjpInfo* pPjp, SendInfo* pSendInfo) {
  if (pSendInfo->nPageFlags & kPageBlank) return 0;
  if (pPjp->nRasterHeight <= 0 || pPjp->nRasterWidth <= 0) return 0;

  const bool gray = pPjp->nColorMode == 0;
  PageGeometry page{Planes[0], static_cast<std::size_t>(pPjp->nRasterHeight),
                    static_cast<std::size_t>(pPjp->nRasterWidth),
                    static_cast<std::size_t>(pPjp->nBytesPerLine), IsTurned(*pPjp, *pSendInfo)};
  if (!SizeBuffers(page.pixels)) {
    ReportNoMemory();
    return 1;
  }
  RasterEncoder encoder{};
  encoder.nLineCount = 1;
  encoder.nPixelBytes = gray ? 1 : 3;
  encoder.nLineBytes = static_cast<std::uint32_t>(page.pixels * encoder.nPixelBytes);
  RecordSender sender(encoder);

  auto result = gray ? SendGrayLines(page, sender) : SendColorLines(page, sender);
  if (result == RecordSender::kNoMemory) {
    ReportNoMemory();
    return 1;
  }
  return 0;
}
