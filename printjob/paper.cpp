// SPDX-License-Identifier: Apache-2.0
// Readers of the paper info, ImagingArea and PaperDimension files, and the
// borderless decision.
#include "printjob/paper.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/filestream.h"
#include "settings/modelpaths.h"
#include "settings/papercatalog.h"
#include "settings/settingsfile.h"
#include "settings/status.h"

namespace qx::printjob {

using namespace qx::base;
using namespace qx::settings;

namespace {

// The longest tokens accepted. Text one character past its limit is refused as a format error, not
// cut to fit.
constexpr std::size_t kHeaderTokenMax = 63;
constexpr std::size_t kRecordNameMax = 1024;
constexpr std::size_t kLineNameMax = 255;

// The colon must follow the keyword directly, so "A4" matches "A4:" and "A4:x" but not "A4Small:".
// The size test comes first because it keeps the index of the colon inside the text.
bool MatchesPaperKey(std::string_view text, std::string_view keyword) {
  return text.size() > keyword.size() && text.substr(0, keyword.size()) == keyword &&
         text[keyword.size()] == ':';
}

std::optional<std::int16_t> ToInt16(long value) {
  if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

// Reads a stream the way a scanf format of "%s" and "%d" items does: each item
// skips leading whitespace; an integer is an optional sign and digits and stops
// before the first other character.
class TokenScanner {
 public:
  explicit TokenScanner(std::FILE* fp) : fp_(fp) {}

  // Puts the first character that is not whitespace back for the next item. When only whitespace
  // is left, the read that meets the end sets the end-of-file mark that AtEnd looks at.
  void SkipSpace() {
    int c;
    while ((c = std::getc(fp_)) != EOF && std::isspace(c)) {
    }
    if (c != EOF) std::ungetc(c, fp_);
  }

  // A token of at most `max` characters; a longer one is a format error.
  std::optional<std::string> Token(std::size_t max) {
    SkipSpace();
    std::string token;
    int c;
    while ((c = std::getc(fp_)) != EOF && !std::isspace(c)) {
      // Checked before the append, so exactly `max` characters still pass when whitespace or the
      // end of the file follows.
      if (token.size() == max) return std::nullopt;
      token += static_cast<char>(c);
    }
    if (c != EOF) std::ungetc(c, fp_);
    if (token.empty()) return std::nullopt;
    return token;
  }

  std::optional<std::int16_t> Int16() {
    SkipSpace();
    bool negative = false;
    int c = std::getc(fp_);
    // A sign counts only with a digit right behind it; "-" or "- 5" gives none.
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = std::getc(fp_);
    }
    bool anyDigit = false;
    long value = 0;
    for (; c != EOF && std::isdigit(c); c = std::getc(fp_)) {
      anyDigit = true;
      // Growth ends once the value is above 32768, so it gets no larger than 327689 and cannot
      // overflow a long. 32768 itself must stay exact, because "-32768" is valid. Further digits
      // are still consumed, and ToInt16 then refuses the value.
      if (value <= INT16_MAX + 1) value = value * 10 + (c - '0');  // saturates past the range
    }
    if (c != EOF) std::ungetc(c, fp_);
    if (!anyDigit) return std::nullopt;
    return ToInt16(negative ? -value : value);
  }

  // True only after a read has met the end, so trailing whitespace has to be skipped before
  // asking.
  bool AtEnd() const { return std::feof(fp_) != 0; }

 private:
  std::FILE* fp_;
};

struct PaperRecord {
  std::string name;
  std::int16_t width;
  std::int16_t height;
};

std::optional<PaperRecord> ReadRecord(TokenScanner& scanner) {
  auto name = scanner.Token(kRecordNameMax);
  if (!name) return std::nullopt;
  auto width = scanner.Int16();
  if (!width) return std::nullopt;
  auto height = scanner.Int16();
  if (!height) return std::nullopt;
  // Without this, the newline after the last record would look like one more record, and a paper
  // that is not listed would be reported as a format error.
  scanner.SkipSpace();
  return PaperRecord{*name, *width, *height};
}

// The header is four tokens whose text is not looked at. The whitespace behind them is skipped so
// that a file without records is already at its end.
bool ReadPaperInfoHeader(TokenScanner& scanner) {
  for (int i = 0; i < 4; ++i) {
    if (!scanner.Token(kHeaderTokenMax)) return false;
  }
  scanner.SkipSpace();
  return true;
}

// Parses "<name> <n1> ... <nk>" from a line: the name at most 255 characters,
// every number a whole 16-bit integer token prefix as strtol reads it.
template <std::size_t N>
bool ParsePaperLine(const char* line, std::int16_t (&numbers)[N]) {
  const char* p = line;
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (static_cast<std::size_t>(p - line) > kLineNameMax) return false;
  for (auto& number : numbers) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    // strtol gives 0 when it finds no digits, so a missing number has to be caught here.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    // strtol sets errno on overflow but never clears it, so an older ERANGE would spoil a good
    // number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(start, &end, 10);
    auto narrow = ToInt16(errno == ERANGE ? LONG_MAX : value);
    if (!narrow) return false;
    number = *narrow;
    // The next number is looked for right behind this one's digits: for two numbers, "210.5 297"
    // fails at the point, while "210 297.5" gives 210 and 297. What follows the last number is
    // ignored.
    p = end;
  }
  return true;
}

// Finds the first line of the file that matches the paper key.
bool FindPaperLine(std::FILE* fp, std::string_view keyword, char (&line)[kLineBufferSize]) {
  while (ReadLine(line, sizeof line, fp)) {
    if (MatchesPaperKey(line, keyword)) return true;
  }
  return false;
}

}  // namespace

// Returns 0 or a status, and writes `*size` only on success. The first matching record wins.
// Records are parsed whole before their names are compared, so a malformed one ahead of the match
// ends the search with a format error, while one behind it is never read.
int ReadRasterSize(const char* path, std::string_view keyword, RasterSize* size) {
  FilePtr file = OpenRegularForReading(path);
  if (!file) return kStatusCannotOpen;

  TokenScanner scanner(file.get());
  if (!ReadPaperInfoHeader(scanner)) return kStatusPaperInfoFormat;
  while (!scanner.AtEnd()) {
    auto record = ReadRecord(scanner);
    if (!record) return kStatusPaperInfoFormat;
    if (MatchesPaperKey(record->name, keyword)) {
      // A raster has no negative size: a mistake in the file, which no
      // retry of the job can mend.
      if (record->width < 0 || record->height < 0) return kStatusPaperInfoFormat;
      *size = RasterSize{record->width, record->height};
      return 0;
    }
  }
  return kStatusPaperNotFound;
}

int ReportPaperInfFailure(int status, const char* path, const char* keyword) {
  return QxError(status, status == kStatusCannotOpen ? path : keyword);
}

int GetPaperInf(const char* path, PjpInfo* pPjp) {
  // Read into a local first, so a failure leaves the raster fields of `pPjp` as they were.
  RasterSize size{};
  const std::string_view keyword = pPjp->pszPageSize ? pPjp->pszPageSize : "";
  if (int status = ReadRasterSize(path, keyword, &size)) {
    return ReportPaperInfFailure(status, path, pPjp->pszPageSize);
  }
  pPjp->nRasterWidth = size.width;
  pPjp->nRasterHeight = size.height;
  return 0;
}

// The paper size comes from the dimension file alone; the imaging area file only has to open and,
// if it lists the paper, hold four valid numbers. The paper counts as not found only when neither
// file lists it. When just the imaging area file does, the result is 0 and the paper size stays
// unchanged.
int GetImagingArea(PjpInfo* pPjp, const RcInfo* pRcInfo) {
  const char* keyword = GetKeyValue("PageSize", pRcInfo);
  std::string areaPath = ImagingAreaPath(pRcInfo->szModel);
  std::string dimensionPath = PaperDimensionPath(pRcInfo->szModel);
  char line[kLineBufferSize];

  int status = kStatusPaperNotFound;
  {
    // The block closes this file before the next one is opened.
    FilePtr area = OpenRegularForReading(areaPath.c_str());
    if (!area) return QxError(kStatusCannotOpen, areaPath.c_str());
    if (FindPaperLine(area.get(), keyword, line)) {
      std::int16_t unused[4];
      if (!ParsePaperLine(line, unused)) return kStatusImagingAreaFormat;
      status = 0;
    }
  }

  FilePtr dimension = OpenRegularForReading(dimensionPath.c_str());
  if (!dimension) return QxError(kStatusCannotOpen, dimensionPath.c_str());
  if (FindPaperLine(dimension.get(), keyword, line)) {
    std::int16_t size[2];
    if (!ParsePaperLine(line, size)) return QxError(kStatusPaperDimensionFormat, keyword);
    pPjp->nPaperWidth = size[0];
    pPjp->nPaperHeight = size[1];
    return 0;
  }
  if (status == kStatusPaperNotFound) return QxError(kStatusPaperNotFound, keyword);
  return 0;
}

int GetPaperGeometry(const char* paperInfPath, const RcInfo* pRcInfo, PjpInfo* pPjp) {
  // Must be set before GetPaperInf, which takes its keyword from this field.
  pPjp->pszPageSize = GetKeyValue("PageSize", pRcInfo);
  if (int status = GetPaperInf(paperInfPath, pPjp)) return status;
  return GetImagingArea(pPjp, pRcInfo);
}

// A null keyword, or one for which no paper is found, counts as not borderless.
bool IsBorderlessPaper(const char* keyword) {
  const Paper* paper = keyword ? PaperOfKeyword(keyword) : nullptr;
  return paper && paper->Borderless();
}

namespace {

// The numbers of the first line of `keyword` in the file at `path`.
template <std::size_t N>
bool ReadPaperNumbers(const std::string& path, std::string_view keyword, std::int16_t (&numbers)[N]) {
  FilePtr file = OpenRegularForReading(path.c_str());
  char line[kLineBufferSize];
  // The order matters: `line` holds nothing to parse until FindPaperLine has succeeded. After a
  // false result `numbers` may be partly filled and must not be used.
  return file && FindPaperLine(file.get(), keyword, line) && ParsePaperLine(line, numbers);
}

}  // namespace

// A file that does not open, an unlisted paper and a malformed line all give none, without a call
// to QxError. The four numbers are passed on in the file's order.
std::optional<ImagingArea> ReadImagingArea(std::string_view model, std::string_view keyword) {
  std::int16_t edges[4];
  if (!ReadPaperNumbers(ImagingAreaPath(model), keyword, edges)) return std::nullopt;
  return ImagingArea{edges[0], edges[1], edges[2], edges[3]};
}

std::optional<SheetSize> ReadSheetSize(std::string_view model, std::string_view keyword) {
  std::int16_t size[2];
  if (!ReadPaperNumbers(PaperDimensionPath(model), keyword, size)) return std::nullopt;
  return SheetSize{size[0], size[1]};
}

}  // namespace qx::printjob
