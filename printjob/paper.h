// SPDX-License-Identifier: Apache-2.0
// Paper geometry of the job: the raster size from the paper info file, the
// sheet size from the model's PaperDimension file, and whether the paper is
// borderless.
//
// Paper key: a text matches the paper when it begins with the PageSize keyword
// immediately followed by ':' (case-sensitive; nothing after ':' is looked at).
//
// Paper info file (path from -pi): whitespace-separated tokens. Four header
// tokens (at most 63 characters each, ignored), then records of a name token
// (at most 1024 characters) and two integers, the raster width in pixels and
// height in lines. The first record whose name matches the key is the paper's;
// a negative width or height in it is a format error.
//
// ImagingArea and PaperDimension ("<root>/<model>/inf/"): lines of at most
// 1023 characters (a CR LF pair ends a line as a line feed does); the first
// line that matches the key is the paper's. An ImagingArea line holds the
// name (at most 255 characters) and four integers, the printable area's left,
// bottom, right and top edges in points (the filter does not use them); a
// PaperDimension line the name and the sheet width and height in points. Every number must
// fit 16 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "printjob/pjpinfo.h"
#include "settings/paramtable.h"
#include "settings/status.h"

namespace qx::printjob {

// Fills nRasterWidth and nRasterHeight for the job's pszPageSize. Returns 0,
// 1, 6 or 7.
int GetPaperInf(const char* path, PjpInfo* pPjp);

// A page image's width in pixels and height in lines.
struct RasterSize {
  std::int16_t width, height;
};

// The raster size of `keyword` in the paper info file at `path`, reporting
// nothing: 0, or the code GetPaperInf reports (1, 6 or 7; errno tells why
// the file could not be opened).
int ReadRasterSize(const char* path, std::string_view keyword, RasterSize* size);

// Reports a failure of ReadRasterSize as GetPaperInf does; returns `status`.
int ReportPaperInfFailure(int status, const char* path, const char* keyword);

// Fills nPaperWidth and nPaperHeight from the files of the record's model.
// Returns 0, 1, 7, 13 or 14.
int GetImagingArea(PjpInfo* pPjp, const settings::RcInfo* pRcInfo);

// The whole paper geometry of the settings' PageSize: sets pszPageSize, then
// both of the above. Returns the first failure's code, or 0.
int GetPaperGeometry(const char* paperInfPath, const settings::RcInfo* pRcInfo, PjpInfo* pPjp);

// A job is borderless when the paper catalogue says so of its PageSize
// keyword; `keyword` may be null.
bool IsBorderlessPaper(const char* keyword);

// The printable area of a paper, in points from the sheet's bottom left
// corner.
struct ImagingArea {
  std::int16_t left, bottom, right, top;
};

// The ImagingArea line of `keyword` in the model's files; nullopt when the
// file cannot be read, holds no such line or the line is malformed.
std::optional<ImagingArea> ReadImagingArea(std::string_view model, std::string_view keyword);

// A sheet's width and height in points.
struct SheetSize {
  std::int16_t width, height;
};

// The PaperDimension line of `keyword`; nullopt as for ReadImagingArea.
std::optional<SheetSize> ReadSheetSize(std::string_view model, std::string_view keyword);

// What the paper files give for one PageSize keyword.
struct PaperGeometry {
  RasterSize raster;
  SheetSize sheet;
};

}  // namespace qx::printjob
