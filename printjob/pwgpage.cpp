// SPDX-License-Identifier: Apache-2.0
// The PWG Raster page: header, blank test and line sender.
#include "printjob/pwgpage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "settings/papercatalog.h"

namespace qx::printjob {

namespace {

// Turns one RGB page image into PWG Raster output. A sheet first passes the blank test, then gets
// its big-endian header, then its encoded lines. The line sender splits a large page into bands:
// this thread encodes the even ones into the output, a helper thread the odd ones into memory, and
// this thread writes all of them in page order. Line buffers and helper stay with the sender from
// page to page.
constexpr std::uint32_t kResolution = 300;

// Most significant byte first on any host: 300 is stored as 00 00 01 2C. The offset is not
// checked, so offset + 3 must lie within the header.
void PutBE32(PwgHeader& header, std::size_t offset, std::uint32_t value) {
  header[offset] = static_cast<unsigned char>(value >> 24);
  header[offset + 1] = static_cast<unsigned char>(value >> 16);
  header[offset + 2] = static_cast<unsigned char>(value >> 8);
  header[offset + 3] = static_cast<unsigned char>(value);
}

// 16-bit job fields are widened with their sign.
std::uint32_t Widen(std::int16_t value) { return static_cast<std::uint32_t>(std::int32_t{value}); }

// The job's output as the line ranges' device.
class OutputWriter : public OutputDevice {
 public:
  explicit OutputWriter(Output& out) : out_(out) {}
  bool WriteAll(const char* data, std::size_t size) override { return out_.Write(data, size); }

 private:
  Output& out_;
};

// Only lack of memory survives; a failed write becomes kOk here. The caller learns of it from the
// Output, as SendCopies does with Failed().
PageLineSender::Result Outcome(RangeResult result) {
  return result == RangeResult::kNoMemory ? PageLineSender::Result::kNoMemory : PageLineSender::Result::kOk;
}

}  // namespace

PwgHeader BuildPwgHeader(const PjpInfo& job) {
  // Zeroes the whole header, so every field not set below reads as 0.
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
  // nBytesPerLine counts RGB bytes, so gray takes the width instead, at one byte per pixel: 2480
  // pixels give 2480 for gray and 7440 for color.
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
  // The bytes left over from the words: for size 21, offsets 16 to 20.
  for (; i < size; ++i) {
    if (image[i] != 255) return false;
  }
  return true;
}

bool SkipsBlankPage(const PjpInfo& job, const unsigned char* image) {
  if (!job.pszSkipBlank || std::string_view(job.pszSkipBlank) != "ON") return false;
  std::int64_t size = std::int64_t{job.nRasterHeight} * job.nBytesPerLine;
  // A negative height makes the size negative; the test for 4 stops it before the cast could turn
  // it into a huge count.
  return size >= 4 && IsWhitePage(image, static_cast<std::size_t>(size));
}

// The count must already include this sheet's header, as in SendSheet: 2, 4, 6 are back sides.
// Skipped blank pages write no header and so do not shift the parity.
bool IsTurnedPage(const PjpInfo& job, std::int64_t pageHeaders) {
  bool backSide = job.nDuplex == 2 && pageHeaders % 2 == 0;
  const settings::Paper* paper = settings::PaperOfId(job.nPaperType);
  return backSide || (paper && paper->TurnedPages());
}

PageLineSender::PageLineSender(std::size_t bandBytes) : bandBytes_(bandBytes) {}

PageLineSender::~PageLineSender() = default;

PageLineSender::Result PageLineSender::Prepare(const PjpInfo& job) {
  if (job.nRasterHeight <= 0 || job.nRasterWidth <= 0) return Result::kOk;
  return lines_.Size(job) ? Result::kOk : Result::kNoMemory;
}

PageLineSender::Result PageLineSender::Send(Output& out, const PjpInfo& job, const unsigned char* image,
                                            bool turned, const std::function<bool()>& cancelled) {
  if (job.nRasterHeight <= 0 || job.nRasterWidth <= 0) return Result::kOk;
  if (Prepare(job) == Result::kNoMemory) return Result::kNoMemory;
  const PageLines page{image,
                       static_cast<std::size_t>(job.nRasterHeight),
                       static_cast<std::size_t>(job.nRasterWidth),
                       static_cast<std::size_t>(job.nBytesPerLine),
                       turned,
                       job.nColorMode == 0};
  OutputWriter writer(out);
  const PageBands bands = BandsOf(page, bandBytes_);
  // The second thread is a help, never a need.
  if (bands.count() > 1 && !helper_ && !noHelper_) noHelper_ = !(helper_ = BandHelper::Start());
  if (bands.count() < 2 || !helper_ || !helper_->BeginPage(job, bands, cancelled)) {
    return Outcome(SendLineRange(writer, page, 0, page.lines, lines_, cancelled).result);
  }
  const Result result = SendBands(writer, bands, cancelled);
  // Pairs with the successful BeginPage, even when SendBands stopped early.
  helper_->EndPage();
  return result;
}

// Bands 0, 2, 4... straight to `out`, each followed by the next odd band.
// Each band's end tells where the next one begins.
PageLineSender::Result PageLineSender::SendBands(OutputDevice& out, const PageBands& bands,
                                                 const std::function<bool()>& cancelled) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < bands.count() && end < bands.page.lines; ++k) {
    RangeSent sent{RangeResult::kOk, 0};
    if (k % 2 == 0) {
      sent = SendBandAfter(out, bands, k, end, lines_, cancelled);
    } else {
      const BandHelper::Band band = helper_->Take(k);
      // Without a result from the helper, this thread encodes the band itself.
      if (!band.sent) {
        sent = SendBandAfter(out, bands, k, end, lines_, cancelled);
      } else if ((sent = *band.sent).result == RangeResult::kOk &&
                 !out.WriteAll(band.bytes->data(), band.bytes->size())) {
        sent.result = RangeResult::kWriteFailed;
      }
      // Only after the write, which reads the helper's bytes, and before the return below, so a
      // failed band is released too.
      helper_->Release(k);
    }
    if (sent.result != RangeResult::kOk) return Outcome(sent.result);
    end = std::max(end, sent.end);
  }
  return Result::kOk;
}

}  // namespace qx::printjob
