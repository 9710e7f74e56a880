// SPDX-License-Identifier: Apache-2.0
// The bundled qv7400 model, which real jobs use: its paper files cover every
// page size and agree with each other, its function list offers what the
// printer supports, and its settings file is the tool's own output for the
// built-in defaults. The paper files are parsed here with code of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "settings/functionlist.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"
#include "settings/settingswriter.h"
#include "testutil.h"

using namespace qx::settings;

namespace {

namespace fs = std::filesystem;

constexpr int kRasterDpi = 300;
constexpr int kPointsPerInch = 72;
constexpr std::size_t kPaperInfHeaderTokens = 4;
constexpr std::size_t kPaperInfHeaderTokenMax = 63;

fs::path BundledFile(const std::string& name) {
  return qxtest::SourceDir() / "models" / "qv7400" / "inf" / name;
}

std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> tokens;
  for (std::string token; stream >> token;) tokens.push_back(token);
  return tokens;
}

// A whole decimal integer that fits the 16-bit fields the filter keeps it in.
std::optional<int> ToInt16(const std::string& token) {
  if (token.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(token.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT16_MIN || value > INT16_MAX) return std::nullopt;
  return static_cast<int>(value);
}

struct PaperInf {
  std::vector<std::string> firstLine;  // tokens of the first line
  std::vector<std::string> tokens;     // all tokens of the file
  std::map<std::string, std::pair<int, int>> raster;  // first record per keyword
  std::vector<std::string> badRecords;  // names of records not "<kw>: width height"
};

// Header tokens, then records of a "<kw>:" name and two integers; line breaks
// carry no meaning.
PaperInf ReadPaperInf() {
  PaperInf inf;
  std::string text = qxtest::ReadFile(BundledFile("paperinf"));
  inf.firstLine = Tokens(text.substr(0, text.find('\n')));
  inf.tokens = Tokens(text);
  for (std::size_t i = kPaperInfHeaderTokens; i < inf.tokens.size(); i += 3) {
    const std::string& name = inf.tokens[i];
    std::optional<int> width, height;
    if (i + 2 < inf.tokens.size()) {
      width = ToInt16(inf.tokens[i + 1]);
      height = ToInt16(inf.tokens[i + 2]);
    }
    if (name.size() < 2 || name.back() != ':' || !width || !height) {
      inf.badRecords.push_back(name);
      continue;
    }
    inf.raster.emplace(name.substr(0, name.size() - 1), std::make_pair(*width, *height));
  }
  return inf;
}

// The numbers of the first line of a line-based paper file that begins with
// "<kw>:", as the filter finds a paper. nullopt when there is no such line, or
// when its name token is not exactly "<kw>:" or a later token is no integer.
std::optional<std::vector<int>> PaperLine(const std::string& file, const std::string& keyword) {
  std::istringstream text(qxtest::ReadFile(BundledFile(file)));
  const std::string key = keyword + ":";
  for (std::string line; std::getline(text, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty() || tokens[0] != key) return std::nullopt;
    std::vector<int> numbers;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      std::optional<int> number = ToInt16(tokens[i]);
      if (!number) return std::nullopt;
      numbers.push_back(*number);
    }
    return numbers;
  }
  return std::nullopt;
}

// Everything the three paper files say about one page size.
struct Paper {
  std::string keyword;
  int rasterWidth, rasterHeight;  // pixels at 300 dpi (paperinf)
  int sheetWidth, sheetHeight;    // points (PaperDimension)
  int left, bottom, right, top;   // imaging area in points (ImagingArea)
};

// Reports each missing or malformed record; nullopt then.
std::optional<Paper> ReadPaper(const PaperInf& inf, const std::string& keyword) {
  auto raster = inf.raster.find(keyword);
  std::optional<std::vector<int>> sheet = PaperLine("PaperDimension", keyword);
  std::optional<std::vector<int>> area = PaperLine("ImagingArea", keyword);
  bool complete = true;
  if (raster == inf.raster.end()) {
    ADD_FAILURE() << "paperinf has no record \"" << keyword << ":\"";
    complete = false;
  }
  if (!sheet || sheet->size() != 2) {
    ADD_FAILURE() << "PaperDimension has no line \"" << keyword << ":\" with width and height";
    complete = false;
  }
  if (!area || area->size() != 4) {
    ADD_FAILURE() << "ImagingArea has no line \"" << keyword << ":\" with four integers";
    complete = false;
  }
  if (!complete) return std::nullopt;
  const auto& s = *sheet;
  const auto& a = *area;
  return Paper{keyword, raster->second.first, raster->second.second, s[0], s[1],
               a[0], a[1], a[2], a[3]};
}

std::vector<std::string> PageSizeKeywords() {
  const ParamItem& row = BuiltInParams()[kRowPageSize];
  return std::vector<std::string>(row.ppValue, row.ppValue + row.nItemCount);
}

std::vector<Paper> AllPapers() {
  PaperInf inf = ReadPaperInf();
  std::vector<Paper> papers;
  for (const std::string& keyword : PageSizeKeywords()) {
    SCOPED_TRACE(keyword);
    if (std::optional<Paper> paper = ReadPaper(inf, keyword)) papers.push_back(*paper);
  }
  return papers;
}

TEST(BundledPaperFilesTest, PaperInfStartsWithFourHeaderTokens) {
  PaperInf inf = ReadPaperInf();
  ASSERT_EQ(inf.firstLine.size(), kPaperInfHeaderTokens);
  for (const std::string& token : inf.firstLine) {
    EXPECT_LE(token.size(), kPaperInfHeaderTokenMax) << token;
    EXPECT_NE(token.back(), ':') << "a record name in the header: " << token;
  }
  // The records after the header line up in threes.
  EXPECT_EQ((inf.tokens.size() - kPaperInfHeaderTokens) % 3, 0u);
  EXPECT_TRUE(inf.badRecords.empty()) << "first bad record: " << inf.badRecords.front();
}

TEST(BundledPaperFilesTest, EveryPageSizeHasRasterSheetAndImagingArea) {
  EXPECT_EQ(AllPapers().size(), PageSizeKeywords().size());
}

TEST(BundledPaperFilesTest, KnownPapersHaveTheirStandardSizes) {
  struct Case {
    const char* keyword;
    int sheetWidth, sheetHeight;    // points
    int rasterWidth, rasterHeight;  // pixels at 300 dpi
  };
  const Case cases[] = {
      {"A4", 595, 842, 2480, 3508},
      {"Letter", 612, 792, 2550, 3300},
      {"Legal", 612, 1008, 2550, 4200},
  };
  PaperInf inf = ReadPaperInf();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::optional<Paper> paper = ReadPaper(inf, c.keyword);
    if (!paper) continue;
    EXPECT_EQ(paper->sheetWidth, c.sheetWidth);
    EXPECT_EQ(paper->sheetHeight, c.sheetHeight);
    EXPECT_EQ(paper->rasterWidth, c.rasterWidth);
    EXPECT_EQ(paper->rasterHeight, c.rasterHeight);
  }
}

// Both files hold rounded sizes: a raster size lies within half a pixel of the
// true size, a sheet size within half a point. In units of 1/21600 inch
// (pixels * 72 == points * 300) that allows 36 + 150 between the two; one
// pixel more or less than that is a wrong size.
TEST(BundledPaperFilesTest, RasterSizeIsTheSheetSizeAt300Dpi) {
  constexpr int kRoundingSlack = (kPointsPerInch + kRasterDpi) / 2;
  for (const Paper& paper : AllPapers()) {
    SCOPED_TRACE(paper.keyword);
    EXPECT_LE(std::abs(paper.rasterWidth * kPointsPerInch - paper.sheetWidth * kRasterDpi),
              kRoundingSlack)
        << paper.rasterWidth << " pixels for " << paper.sheetWidth << " points";
    EXPECT_LE(std::abs(paper.rasterHeight * kPointsPerInch - paper.sheetHeight * kRasterDpi),
              kRoundingSlack)
        << paper.rasterHeight << " lines for " << paper.sheetHeight << " points";
  }
}

// Borderless page sizes ("_B" in the keyword) print on the whole sheet; the
// others keep a margin.
TEST(BundledPaperFilesTest, ImagingAreaLiesOnTheSheet) {
  for (const Paper& paper : AllPapers()) {
    SCOPED_TRACE(paper.keyword);
    EXPECT_GT(paper.sheetWidth, 0);
    EXPECT_GT(paper.sheetHeight, 0);
    EXPECT_LE(0, paper.left);
    EXPECT_LT(paper.left, paper.right);
    EXPECT_LE(paper.right, paper.sheetWidth);
    EXPECT_LE(0, paper.bottom);
    EXPECT_LT(paper.bottom, paper.top);
    EXPECT_LE(paper.top, paper.sheetHeight);
    bool fullSheet = paper.left == 0 && paper.bottom == 0 && paper.right == paper.sheetWidth &&
                     paper.top == paper.sheetHeight;
    bool borderless = paper.keyword.find("_B") != std::string::npos;
    EXPECT_EQ(fullSheet, borderless);
  }
}

int RowByName(const char* name) {
  for (int row = 0; row < kParamCount; ++row) {
    if (std::strcmp(BuiltInParams()[row].pszName, name) == 0) return row;
  }
  ADD_FAILURE() << "no row " << name;
  return 0;
}

class BundledModelTest : public ::testing::Test {
 protected:
  // The record is process-wide; every test starts from the program's start state.
  RcInfo rc_ = InitialSettings();

  // Loads the bundled function list the way the tool does, from a model folder.
  void LoadBundledFunctionList() {
    model_.CopyBundledModel();
    std::strcpy(rc_.szModel, model_.name().c_str());
    ASSERT_EQ(LoadFunctionList(&rc_), 0);
  }

  qxtest::ScopedModel model_;
};

TEST_F(BundledModelTest, FunctionListOffersThePrintersChoicesAndRanges) {
  ASSERT_NO_FATAL_FAILURE(LoadBundledFunctionList());

  // A keyword that stands twice can only ever mark its first choice.
  const ParamItem& pageSize = rc_.pParams[kRowPageSize];
  for (int choice = 0; choice < pageSize.nItemCount; ++choice) {
    const char* keyword = pageSize.ppValue[choice];
    int first = 0;
    while (std::strcmp(pageSize.ppValue[first], keyword) != 0) ++first;
    EXPECT_EQ(pageSize.bAvailable[first], 1) << "PageSize " << keyword;
  }

  for (const char* name : {"InputSlot", "QXResolution", "Collate", "QXMonoColor", "QXDuplex"}) {
    const ParamItem& row = rc_.pParams[RowByName(name)];
    for (int choice = 0; choice < row.nItemCount; ++choice) {
      EXPECT_EQ(row.bAvailable[choice], 1) << name << " " << row.ppValue[choice];
    }
  }

  struct Range {
    const char* name;
    int min, max;
  };
  const Range ranges[] = {
      {"Copies", 1, 999},    {"Brightness", -20, 20}, {"Contrast", -20, 20},
      {"RedKey", -20, 20},   {"GreenKey", -20, 20},   {"BlueKey", -20, 20},
      {"Saturation", -20, 20},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.name);
    const ParamItem& row = rc_.pParams[RowByName(range.name)];
    EXPECT_EQ(row.nMin, range.min);
    EXPECT_EQ(row.nMax, range.max);
  }
}

TEST_F(BundledModelTest, SettingsFileIsTheToolsOutputForTheDefaults) {
  std::array<ParamItem, kParamCount> initial;
  std::copy(rc_.pParams.begin(), rc_.pParams.end(), initial.begin());
  const std::string path = BundledFile("qxqv7400rc").string();

  ASSERT_EQ(LoadRcFile(path.c_str(), &rc_), 0);
  EXPECT_STREQ(rc_.szModel, "qv7400");
  EXPECT_EQ(qxtest::ReadFile(path), FormatRcFile(rc_));
  for (int row = 0; row < kParamCount; ++row) {
    SCOPED_TRACE(rc_.pParams[row].pszName);
    EXPECT_EQ(rc_.pParams[row].nIndex, initial[row].nIndex);
    EXPECT_EQ(rc_.pParams[row].nValue, initial[row].nValue);
  }
  EXPECT_STREQ(GetKeyValue("PageSize", &rc_), "A4");
  EXPECT_STREQ(GetKeyValue("MediaType", &rc_), "Plain");
  EXPECT_EQ(rc_.pParams[kRowCopies].nValue, 1);
}

// The tool checks every change against the function list, so a default the
// model does not offer could never be set back once changed.
TEST_F(BundledModelTest, DefaultsAreOfferedByTheModel) {
  ASSERT_NO_FATAL_FAILURE(LoadBundledFunctionList());
  const std::string path = BundledFile("qxqv7400rc").string();
  ASSERT_EQ(LoadRcFile(path.c_str(), &rc_), 0);
  for (int row = 0; row < kParamCount; ++row) {
    const ParamItem& param = rc_.pParams[row];
    SCOPED_TRACE(param.pszName);
    if (IsNumberRow(row)) {
      EXPECT_LE(param.nMin, param.nValue);
      EXPECT_LE(param.nValue, param.nMax);
    } else {
      ASSERT_GE(param.nIndex, 0);
      EXPECT_EQ(param.bAvailable[param.nIndex], 1) << param.ppValue[param.nIndex];
    }
  }
}

}  // namespace
