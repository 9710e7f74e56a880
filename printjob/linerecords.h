// SPDX-License-Identifier: Apache-2.0
// A page's lines as PWG Raster records, a range of lines at a time.
//
// A record is one encoded line standing for 1 to 256 identical lines. A
// range that begins at a line which differs from the line above it (as the
// encoder sees them: in their RGB bytes and, in gray, also in their gray
// form) and ends before such a line gives the very records that one pass
// over the whole page gives there, since no record can span its ends. So a
// page can be encoded in ranges, on several threads, into the same bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "printjob/output.h"
#include "printjob/pjpinfo.h"
#include "printjob/rasterwrite.h"

namespace qx::printjob {

// The page image as the lines are sent: top to bottom, or turned by 180
// degrees (bottom line first, each line's pixels reversed).
struct PageLines {
  const unsigned char* image;
  std::size_t lines;
  std::size_t pixels;
  std::size_t stride;  // bytes per source line
  bool turned;
  bool gray;
  const unsigned char* Source(std::size_t k) const { return image + (turned ? lines - 1 - k : k) * stride; }
};

// The buffers of one thread encoding lines: they serve every page of a job.
struct LineBuffers {
  std::vector<unsigned char> reversed;  // one RGB line, pixels reversed
  std::vector<unsigned char> gray;      // the newest gray line
  std::vector<unsigned char> prevGray;  // the gray line before it
  RasterEncoder encoder{};
  // False when there is no memory for the lines of `job`.
  bool Size(const PjpInfo& job);
};

enum class RangeResult { kOk, kCancelled, kWriteFailed, kNoMemory };

struct RangeSent {
  RangeResult result;
  std::size_t end;  // kOk: the line the range stopped at, or the page's end
};

// The first line in [from, to) that begins a record, or `to` when none does.
// `from` > 0.
std::size_t FirstRecordStart(const PageLines& page, std::size_t from, std::size_t to, LineBuffers& scratch);

// Sends the records of the lines from `begin`, which begins a record, up to
// the first line at or after `stopFrom` that begins one (or the page's end).
// Stops at once, leaving the held record unwritten, when `cancelled` says so.
RangeSent SendLineRange(OutputDevice& out, const PageLines& page, std::size_t begin, std::size_t stopFrom,
                          LineBuffers& buffers, const std::function<bool()>& cancelled);

}  // namespace qx::printjob
