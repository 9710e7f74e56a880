// SPDX-License-Identifier: Apache-2.0
// The job record: the filter's per-job parameters, condensed from the
// settings and the paper files, and read by every later stage; and the names
// the job is printed under.
#pragma once

#include <cstdint>
#include <string>

namespace qx::printjob {

struct PjpInfo {
  // Keywords of the settings' current choices (constant strings of the
  // parameter table), taken once from the settings record; null for none.
  const char* pszPageSize;
  const char* pszSkipBlank;
  std::int16_t nMediaType;
  std::int16_t nResolution;   // 0 Draft, 1 Normal, 2 Fine
  std::int16_t nPaperType;    // paper id (9 A4, 1 Letter, ...)
  std::int16_t nPaperWidth;   // sheet size in points
  std::int16_t nPaperHeight;
  std::int16_t nRasterWidth;  // pixels per line of a page image
  std::int16_t nRasterHeight; // lines per page image
  std::int64_t nBytesPerLine; // nRasterWidth * 3 (RGB)
  std::int16_t nPaperSource;  // tray code
  std::int16_t nNumCopies;
  std::int16_t nColorMode;    // 2 Auto, 1 FullColor, 0 Mono
  std::int16_t nCollate;      // 0 OFF, 1 ON
  std::int16_t nDuplex;       // 0 None, 1 DuplexTumble, 2 DuplexNoTumble
};

// The user and the job name; an empty one is left out of the job.
struct JobNames {
  std::string owner;
  std::string title;
};

}  // namespace qx::printjob
