// The input stream of PPM page images, one after another with nothing between
// them.
//
// Page header: optional comments ('#' where a token may begin, up to a CR or
// LF), then "P6", the width, the height and the maximum value, each followed
// by exactly one whitespace character. The numbers are not interpreted: the
// pixel data that follows is nRasterHeight * nBytesPerLine bytes of the job.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr std::size_t kPpmTokenMax = 70;  // characters kept of a token

inline constexpr int kHeaderPage = 0;
inline constexpr int kHeaderEnd = 1;
inline constexpr int kHeaderBad = -1;

// Scans one page header: 0 and the stream at the first pixel byte, 1 at the
// end of the input, -1 for a malformed header or an input ending inside one.
int ReadPpmFileHeader(std::FILE* fp);

// Reads up to `size` bytes, going on after an interrupted read unless a
// cancel was requested. Returns the bytes read.
std::size_t ReadBlock(std::FILE* fp, void* buffer, std::size_t size);
