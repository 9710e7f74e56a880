// SPDX-License-Identifier: Apache-2.0
// The job's structure checked front to back, for the observer to describe.
#include "jobcheck.h"

#include <algorithm>
#include <vector>

using namespace qx::printjob;

namespace {

constexpr std::string_view kPjlPrefix = "@PJL";
constexpr std::string_view kEnterLanguage = "@PJL ENTER LANGUAGE=PWGRASTER";
constexpr std::string_view kEojStart = "@PJL EOJ NAME=\"";
constexpr std::string_view kEojEnd = "\"\r\n";
// Longer lines or names than any environment can hold mean a damaged job.
constexpr std::size_t kMaxTextLength = 256 * 1024;
// ReadPage sizes its line buffer from the header, so this cap of 16 MiB keeps a damaged length
// from asking for up to 4 GiB.
constexpr std::uint32_t kMaxBytesPerLine = 1u << 24;

// Reads a big-endian 32-bit number: 00 00 02 58 gives 600. The bytes are made unsigned first, or
// one above 127 would spread its sign over the higher bits. There is no length check here, so the
// caller must hold the whole header.
std::uint32_t Field(std::string_view header, std::size_t offset) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(header[offset + i]));
  };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

class Checker {
 public:
  Checker(ByteSource& source, JobObserver& observer) : in_(source), observer_(observer) {}

  // Each reading step returns false once the outcome is settled, which ends the walk. The size is
  // set on every outcome, so for a damaged or stopped job it counts only the bytes consumed up to
  // there.
  JobCheck Run() {
    if (ReadJobHeader()) ReadPages();
    result_.size = in_.offset();
    return result_;
  }

 private:
  // Returns false so that a caller can record the problem and leave in one statement; Stop does
  // the same.
  bool Fail(std::uint64_t offset, std::string problem) {
    result_.outcome = JobCheck::Outcome::kDamaged;
    result_.offset = offset;
    result_.problem = std::move(problem);
    return false;
  }
  bool Stop() {
    result_.outcome = JobCheck::Outcome::kStopped;
    return false;
  }
  std::string Previous() const {
    return page_.number == 0 ? std::string("\"RaS2\"") : "page " + std::to_string(page_.number);
  }
  std::string Where() const {
    return "page " + std::to_string(page_.number) + ", line " + std::to_string(linesDone_ + 1);
  }

  bool ReadJobHeader() {
    if (in_.Peek(kUel.size()) != kUel) {
      return Fail(0, "the job does not begin with the Universal Exit Language sequence");
    }
    in_.Skip(kUel.size());
    while (true) {
      const std::uint64_t at = in_.offset();
      // One byte more than the limit tells the two failures apart: 262145 bytes without a line
      // feed mean a line that is too long, fewer mean that the job ended.
      std::string_view window = in_.Peek(kMaxTextLength + 1);
      std::size_t end = window.find('\n');
      if (end == std::string_view::npos) {
        return Fail(at, window.size() > kMaxTextLength ? "a PJL header line is too long"
                                                       : "the job ends inside its PJL header");
      }
      std::string_view line = window.substr(0, end);
      if (line.substr(0, kPjlPrefix.size()) != kPjlPrefix) {
        return Fail(at, "a PJL header line does not begin with \"@PJL\"");
      }
      // The line is a view into the source's buffer, which the next Peek may move, so an observer
      // has to copy what it wants to keep.
      observer_.PjlLine(line);
      const bool last = line == kEnterLanguage;
      in_.Skip(end + 1);
      if (last) break;
    }
    if (in_.Peek(kSyncWord.size()) != kSyncWord) {
      return Fail(in_.offset(), "\"RaS2\" does not follow the PJL header");
    }
    in_.Skip(kSyncWord.size());
    return true;
  }

  // The cancel sequence: 5768 zero bytes, then the trailer.
  bool AtCancelTail() {
    // Zeros alone prove nothing, since a record may consist of them: 0, 0, 0 is one line of one
    // gray pixel of value 0. So the byte after the 5768 zeros must also be the first of the exit
    // sequence. Nothing is consumed here.
    std::string_view next = in_.Peek(kCancelZeros + 1);
    return next.size() == kCancelZeros + 1 && next.back() == kUel[0] &&
           std::all_of(next.begin(), next.end() - 1, [](char c) { return c == 0; });
  }

  // Runs between pages, where a page header, the trailer or a cancel may follow. A trailer right
  // after "RaS2" is accepted too, as a whole job with 0 pages.
  void ReadPages() {
    while (true) {
      const std::uint64_t at = in_.offset();
      if (in_.Peek(kPageMagic.size()) == kPageMagic) {
        // False means that the page has already set the result, be it damaged, stopped or
        // cancelled.
        if (!ReadPage()) return;
      } else if (in_.Peek(kUel.size()) == kUel) {
        ReadTrailer(JobCheck::Outcome::kWhole);
        return;
      } else if (AtCancelTail()) {
        Cancelled(false);
        return;
      } else if (in_.AtEnd()) {
        Fail(at, "the job ends without its trailer, after " + Previous());
        return;
      } else {
        Fail(at, "neither a page header nor the trailer follows " + Previous());
        return;
      }
    }
  }

  void Cancelled(bool inPage) {
    // Taken before the skip, so that it names the first zero byte. If the trailer after the zeros
    // turns out to be damaged, Fail overwrites it with the place of the damage.
    result_.offset = in_.offset();
    result_.cancelledInPage = inPage;
    result_.cancelledAtLine = inPage ? linesDone_ : 0;
    in_.Skip(kCancelZeros);
    ReadTrailer(JobCheck::Outcome::kCancelled);
  }

  bool ReadPageHeader() {
    // The number goes up before anything is checked, so that messages about a short or wrong
    // header name the right page.
    page_ = PageInfo{page_.number + 1, in_.offset()};
    linesDone_ = 0;
    std::string_view header = in_.Peek(kPageHeaderSize);
    if (header.size() < kPageHeaderSize) {
      return Fail(page_.offset, "the header of page " + std::to_string(page_.number) +
                                    " is cut short: " + std::to_string(header.size()) +
                                    " of 1796 bytes");
    }
    page_.resolutionX = Field(header, 276);
    page_.resolutionY = Field(header, 280);
    page_.paperWidth = Field(header, 352);
    page_.paperHeight = Field(header, 356);
    page_.width = Field(header, 372);
    page_.height = Field(header, 376);
    page_.bitsPerColor = Field(header, 384);
    page_.bitsPerPixel = Field(header, 388);
    page_.bytesPerLine = Field(header, 392);
    const std::uint32_t colorOrder = Field(header, 396);
    page_.colorSpace = Field(header, 400);
    page_.numColors = Field(header, 420);
    in_.Skip(kPageHeaderSize);
    // Counted before the fields are checked, so a page with a complete but unacceptable header is
    // included.
    ++result_.pages;
    const bool gray = page_.colorSpace == kColorSpaceGray && page_.bitsPerPixel == 8 &&
                      page_.numColors == 1;
    const bool rgb = page_.colorSpace == kColorSpaceRgb && page_.bitsPerPixel == 24 &&
                     page_.numColors == 3;
    std::string name = "page " + std::to_string(page_.number) + ": ";
    // Once this passes, PixelBytes() is 1 or 3, which the divisions below and the decoding in
    // ReadRecord rely on.
    if (page_.bitsPerColor != 8 || colorOrder != 0 || !(gray || rgb)) {
      return Fail(page_.offset, name + "the header describes neither 8-bit sGray nor 8-bit sRGB");
    }
    // Dividing avoids the 32-bit overflow that Width times 3 could give. With 3-byte pixels and
    // Width 4, 12 bytes pass, while 13 also divide to 4 and are caught by the remainder.
    if (page_.width == 0 || page_.bytesPerLine / page_.PixelBytes() != page_.width ||
        page_.bytesPerLine % page_.PixelBytes() != 0) {
      return Fail(page_.offset, name + "BytesPerLine " + std::to_string(page_.bytesPerLine) +
                                    " does not match Width " + std::to_string(page_.width));
    }
    if (page_.bytesPerLine > kMaxBytesPerLine) {
      return Fail(page_.offset, name + "the lines are too long to be real");
    }
    // Stop runs only when the observer returns false, and its own false then ends the check.
    return observer_.BeginPage(page_) || Stop();
  }

  bool ReadPage() {
    if (!ReadPageHeader()) return false;
    const std::uint64_t linesStart = in_.offset();
    line_.resize(page_.bytesPerLine);
    // Records are read until the lines they stand for add up to the height. A page of height 0 has
    // no records and goes straight to EndPage.
    while (linesDone_ < page_.height) {
      const std::uint64_t at = in_.offset();
      // Looked for only at the start of a record, so a cancel lies between whole records. Such a
      // page gets no EndPage call.
      if (AtCancelTail()) {
        Cancelled(true);
        return false;
      }
      if (in_.Peek(kPageMagic.size()) == kPageMagic || in_.Peek(kUel.size()) == kUel ||
          in_.AtEnd()) {
        const std::string lines = std::to_string(linesDone_) + " of " +
                                  std::to_string(page_.height) + " lines";
        return Fail(at, in_.AtEnd() ? "the job ends inside page " + std::to_string(page_.number) +
                                          ", after " + lines
                                    : "page " + std::to_string(page_.number) + " ends after " +
                                          lines);
      }
      if (!ReadRecord(at)) return false;
    }
    // Measured from behind the page header, so the header's 1796 bytes are not included.
    page_.compressedBytes = in_.offset() - linesStart;
    return observer_.EndPage(page_) || Stop();
  }

  bool ReadRecord(std::uint64_t at) {
    // The count byte holds the number of identical lines less one: 0 is 1 line, 255 is 256.
    // ReadPage has ruled out the end of the job, so TakeByte does not return -1 here.
    const std::uint32_t count = static_cast<std::uint32_t>(in_.TakeByte()) + 1;
    // linesDone_ is below the height when a record starts, so the subtraction cannot wrap. With 98
    // of 100 lines done, a count byte of 2 means 3 lines and fails.
    if (count > page_.height - linesDone_) {
      return Fail(at, Where() + ": the record stands for " + std::to_string(count) +
                          " lines, but the page has only " +
                          std::to_string(page_.height - linesDone_) + " more");
    }
    const std::uint32_t pixelBytes = page_.PixelBytes();
    std::uint32_t filled = 0;
    while (filled < page_.bytesPerLine) {
      const std::uint64_t runAt = in_.offset();
      const int run = in_.TakeByte();
      if (run < 0) return Truncated();
      if (run == 128) return Fail(runAt, Where() + ": the count byte 128 is not used");
      // Bytes 0 to 127 repeat one pixel 1 to 128 times; 129 to 255 announce 128 down to 2 separate
      // pixels. So 4 is one pixel five times, and 254 is three pixels in a row.
      const std::uint32_t pixels = run < 128 ? static_cast<std::uint32_t>(run) + 1 : 257u - run;
      // Checked before anything is copied, as line_ holds exactly bytesPerLine bytes. Runs must
      // end on the line's last byte: with 2 gray pixels to go, a run of 3 is damage.
      if (std::uint64_t{pixels} * pixelBytes > page_.bytesPerLine - filled) {
        return Fail(at, Where() + ": the line decodes to more than " +
                            std::to_string(page_.bytesPerLine) + " bytes");
      }
      // What the job stores for the run: a single pixel for a repeat, otherwise all of them. A
      // repeat of 5 RGB pixels takes 3 bytes here and fills 15 in line_.
      const std::size_t literal = run < 128 ? pixelBytes : pixels * pixelBytes;
      std::string_view bytes = in_.Take(literal);
      if (bytes.size() < literal) return Truncated();
      unsigned char* out = line_.data() + filled;
      if (run < 128) {
        for (std::uint32_t i = 0; i < pixels; ++i, out += pixelBytes) {
          std::copy(bytes.begin(), bytes.end(), out);
        }
      } else {
        std::copy(bytes.begin(), bytes.end(), out);
      }
      filled += pixels * pixelBytes;
    }
    // Raised only after the whole record is decoded, so messages and the cancel position count
    // complete records. line_ is reused by the next one, so the observer's pointer is good only
    // during the call.
    linesDone_ += count;
    return observer_.Lines(line_.data(), count) || Stop();
  }

  bool Truncated() {
    return Fail(in_.offset(), "the job ends inside page " + std::to_string(page_.number) +
                                  ", in line " + std::to_string(linesDone_ + 1) + " of " +
                                  std::to_string(page_.height));
  }

  // Expects the exit sequence, an optional EOJ line, the exit sequence again and then the end of
  // the stream. Without an EOJ line eojName stays unset, while an empty name in one gives an empty
  // string.
  void ReadTrailer(JobCheck::Outcome outcome) {
    const std::uint64_t at = in_.offset();
    if (in_.Peek(kUel.size()) != kUel) {
      Fail(at, "the trailer does not begin with the Universal Exit Language sequence");
      return;
    }
    in_.Skip(kUel.size());
    if (in_.Peek(kEojStart.size()) == kEojStart) {
      in_.Skip(kEojStart.size());
      std::string_view window = in_.Peek(kMaxTextLength + kEojEnd.size());
      // The name ends at the first double quote followed by CR and LF, so a lone quote inside it
      // is kept: a"b stays a"b.
      std::size_t end = window.find(kEojEnd);
      if (end == std::string_view::npos) {
        Fail(at, "the trailer's EOJ line is not closed by a double quote, CR and LF");
        return;
      }
      result_.eojName = std::string(window.substr(0, end));
      in_.Skip(end + kEojEnd.size());
    }
    if (in_.Peek(kUel.size()) != kUel) {
      Fail(in_.offset(), "the trailer does not end with the Universal Exit Language sequence");
      return;
    }
    in_.Skip(kUel.size());
    if (!in_.AtEnd()) {
      Fail(in_.offset(), "bytes follow the trailer");
      return;
    }
    if (outcome == JobCheck::Outcome::kWhole) result_.offset = 0;
    // Set last: the outcome starts as kDamaged, and only a trailer that passed every test above
    // replaces it.
    result_.outcome = outcome;
  }

  ByteSource& in_;
  JobObserver& observer_;
  JobCheck result_;
  PageInfo page_;
  std::uint32_t linesDone_ = 0;
  std::vector<unsigned char> line_;
};

}  // namespace

JobCheck CheckJob(ByteSource& source, JobObserver& observer) {
  return Checker(source, observer).Run();
}
