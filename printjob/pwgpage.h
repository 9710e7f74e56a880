// SPDX-License-Identifier: Apache-2.0
// One page of PWG Raster (PWG 5102.4): the blank test, the page header and
// the compressed lines.
//
// The 1796-byte page header. Numbers are 32-bit big-endian; strings are
// NUL-padded. Only these fields are set, every other byte is 0:
//     0 "PwgRaster"          128 "auto"
//   276, 280 resolution 300 x 300 dpi
//   352, 356 sheet width and height in points
//   372, 376 raster width and height in pixels
//   384 bits per colour 8; 388 bits per pixel 8 (gray) or 24 (RGB)
//   392 bytes per line; 400 colour space 18 (sGray) or 19 (sRGB)
//   420 number of colours 1 or 3
//
// The lines: monochrome jobs are converted to gray; the back sides of
// long-edge duplex jobs and the pages of the papers whose catalogue row says
// so (73 and 80) are turned by 180 degrees. Runs of identical lines become one record of up to 256 lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "printjob/jobformat.h"
#include "printjob/linerecords.h"
#include "printjob/output.h"
#include "printjob/pagebands.h"
#include "printjob/pjpinfo.h"
#include "printjob/rasterwrite.h"

namespace qx::printjob {

inline constexpr std::size_t kPwgHeaderSize = kPageHeaderSize;

using PwgHeader = std::array<unsigned char, kPwgHeaderSize>;

PwgHeader BuildPwgHeader(const PjpInfo& job);

// True when `size` >= 4 and every byte is 255.
bool IsWhitePage(const unsigned char* image, std::size_t size);

// Whether the job leaves the page out: QXSkipBlank is exactly "ON" and the
// whole page image is white. Such a page gets neither header nor lines.
bool SkipsBlankPage(const PjpInfo& job, const unsigned char* image);

// Whether the page is turned: the back side of a long-edge duplex job (its
// header is an even one of the job's headers) or a page on a paper whose
// pages the printer takes turned.
bool IsTurnedPage(const PjpInfo& job, std::int64_t pageHeaders);

// Sends the lines of the page images of one job. Its line buffers and the
// encoders' work buffers serve every page of the job.
//
// A page is encoded in bands on two threads at once (printjob/pagebands.h),
// into the bytes of one pass from top to bottom; a page of one band, or a
// job that can have no second thread, is sent by the job's thread alone.
class PageLineSender {
 public:
  enum class Result { kOk, kNoMemory };

  // The bands' size, in bytes of uncompressed printed lines: small enough
  // that the two band buffers cost little memory, large enough that
  // handing a band over costs little time.
  static constexpr std::size_t kBandBytes = 256 * 1024;

  explicit PageLineSender(std::size_t bandBytes = kBandBytes);
  ~PageLineSender();
  PageLineSender(const PageLineSender&) = delete;
  PageLineSender& operator=(const PageLineSender&) = delete;

  // Has every buffer the job's lines need, so that a page whose header is
  // written never lacks its lines.
  Result Prepare(const PjpInfo& job);

  // The lines of `image` (the job's raster size, RGB), to `out`. Stops early,
  // with kOk, once `cancelled` says so. A failed write shows in `out`.
  // `cancelled` may be asked from two threads at once.
  Result Send(Output& out, const PjpInfo& job, const unsigned char* image, bool turned,
              const std::function<bool()>& cancelled);

 private:
  Result SendBands(OutputDevice& out, const PageBands& bands, const std::function<bool()>& cancelled);

  std::size_t bandBytes_;
  LineBuffers lines_;
  std::unique_ptr<BandHelper> helper_;
  bool noHelper_ = false;  // none could be had: not asked for again
};

}  // namespace qx::printjob
