// SPDX-License-Identifier: Apache-2.0
// The structure of a print job as the filter writes it, checked front to
// back: the Universal Exit Language sequence and the PJL header lines,
// "RaS2", every 1796-byte page header with its compressed lines, and the
// trailer. A cancelled job (5768 zero bytes before the trailer, after whole
// records) is a job the filter makes too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bytesource.h"
#include "printjob/jobformat.h"

struct PageInfo {
  int number = 0;            // from 1
  std::uint64_t offset = 0;  // of the page header
  std::uint32_t width = 0, height = 0;             // pixels
  std::uint32_t paperWidth = 0, paperHeight = 0;   // points
  std::uint32_t resolutionX = 0, resolutionY = 0;  // dots per inch
  std::uint32_t bitsPerColor = 0, bitsPerPixel = 0, bytesPerLine = 0;
  std::uint32_t colorSpace = 0, numColors = 0;
  std::uint64_t compressedBytes = 0;  // of its lines, once they are read
  std::uint32_t PixelBytes() const { return bitsPerPixel / 8; }
};

// What the check finds, as it finds it. A false return stops the check.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void PjlLine(std::string_view /*line without its line feed*/) {}
  virtual bool BeginPage(const PageInfo&) { return true; }
  // One decoded line, standing for `count` identical lines of the page.
  virtual bool Lines(const unsigned char* /*pixels*/, std::uint32_t /*count*/) { return true; }
  virtual bool EndPage(const PageInfo&) { return true; }
};

struct JobCheck {
  enum class Outcome { kWhole, kCancelled, kDamaged, kStopped };
  Outcome outcome = Outcome::kDamaged;
  int pages = 0;                      // page headers read
  std::optional<std::string> eojName; // the trailer's job name
  std::uint64_t size = 0;             // bytes read
  // Damaged: where and what. Cancelled: where the zero bytes begin.
  std::uint64_t offset = 0;
  std::string problem;
  bool cancelledInPage = false;       // rather than between pages
  std::uint32_t cancelledAtLine = 0;  // lines of that page sent before the cancel
};

JobCheck CheckJob(ByteSource& source, JobObserver& observer);
