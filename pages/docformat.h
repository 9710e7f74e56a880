// SPDX-License-Identifier: Apache-2.0
// What kind of document a print job holds, told from its first bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace qx::pages {

// Bytes of the job looked at. A PDF may carry some bytes before its "%PDF-"
// marker; 1024 is where readers stop looking for it.
inline constexpr std::size_t kFormatHeadSize = 1024;

enum class DocFormat {
  kEmpty,       // no bytes at all
  kPpm,         // "P6" page images: the filter's own input, passed through
  kPdf,         // "%PDF-" within the head
  kPostScript,  // "%!", also after a Ctrl-D, or a DOS EPS binary header
  kGzip,        // gzip-compressed: unpacked first, then told again
  kJpeg,        // a JPEG image
  kPng,         // a PNG image: the eight bytes of its signature
  kText,        // plain text: no control bytes but tab, line and page breaks
  kUnknown,
};

DocFormat SniffFormat(std::string_view head);

// "PDF", "PostScript", ... for messages.
const char* FormatName(DocFormat format);

}  // namespace qx::pages
