// SPDX-License-Identifier: Apache-2.0
// The constants of the job format that the filter writes and the inspector
// reads: the PJL envelope around PWG Raster pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qx::printjob {

// Universal exit language: opens the PJL header and stands twice in the trailer.
inline constexpr std::string_view kUel = "\033%-12345X";
// Ends the PJL header: the pages follow.
inline constexpr std::string_view kSyncWord = "RaS2";
// Every page header: 1796 bytes, starting with this NUL-padded text.
inline constexpr std::size_t kPageHeaderSize = 1796;
inline constexpr std::string_view kPageMagic{"PwgRaster\0", 10};
// The colour spaces of a page header: sGray and sRGB.
inline constexpr std::uint32_t kColorSpaceGray = 18;
inline constexpr std::uint32_t kColorSpaceRgb = 19;
// A cancelled job ends with this many zero bytes before its trailer.
inline constexpr std::size_t kCancelZeros = 5768;

}  // namespace qx::printjob
