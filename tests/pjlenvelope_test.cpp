// Tests of the PJL value tables (paper, media type, tray, wide margins) over
// every 16-bit code, and of the borderless decision over every page-size
// keyword it knows.
#include "pjltables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "paper_INK.h"
#include "qxresource.h"

namespace {

class PjlTablesTest : public testing::Test {
 protected:
};

// Calls `check` for every 16-bit value.
template <typename Check>
void ForEveryCode(Check check) {
  for (int code = std::numeric_limits<std::int16_t>::min(); code <= std::numeric_limits<std::int16_t>::max();
       ++code) {
    check(static_cast<std::int16_t>(code));
  }
}

std::string Text(const char* text) { return text ? text : "(left out)"; }

TEST_F(PjlTablesTest, PaperTextForEveryPaperType) {
  const std::map<int, std::string> papers = {
      {5, "LEGAL\n"},        {7, "EXECUTIVE\n"},        {9, "A4\n"},
      {11, "A5\n"},          {13, "B5\n"},              {14, "FOLIO\n"},
      {20, "COM10\n"},       {27, "DL\n"},              {28, "C5\n"},
      {34, "JISB5\n"},       {37, "MONARCH\n"},         {43, "POSTCARD\n"},
      {69, "B6\n"},          {70, "A6\n"},              {73, "JENVCHOU3\n"},
      {74, "A4LONG\n"},      {75, "ROC16K\n"},          {76, "SIXTEENK184X260\n"},
      {77, "SIXTEENK195X270\n"}, {78, "MEXICANLEGAL\n"}, {79, "INDIALEGAL\n"},
      {80, "CHOU4\n"},       {82, "WPOSTCARD\n"},       {91, "ENVCHOU4\n"},
      {265, "P4X6\n"},       {266, "P5X8\n"},           {272, "LBAN\n"},
      {273, "2LBAN\n"},      {295, "P3X5\n"},           {306, "YOU2\n"},
  };
  ForEveryCode([&](std::int16_t code) {
    auto it = papers.find(code);
    // Letter (1) and every unknown id fall back to LETTER.
    std::string expected = it == papers.end() ? "LETTER\n" : it->second;
    ASSERT_EQ(Text(PaperText(code)), expected) << "paper " << code;
  });
}

TEST_F(PjlTablesTest, MediaTextForEveryMediaType) {
  const std::map<int, std::string> media = {
      {1, "THIN\n"},      {2, "THICK\n"},     {3, "THICK2\n"},  {5, "RECYCLED\n"},
      {6, "BOND\n"},      {7, "ENVELOPES\n"}, {8, "ENVTHIN\n"}, {9, "ENVTHICK\n"},
      {10, "POSTCARD\n"}, {11, "LABEL\n"},    {12, "GLOSSY\n"}, {13, "INKJET\n"},
  };
  ForEveryCode([&](std::int16_t code) {
    auto it = media.find(code);
    // Plain (0), Thicker (4) and every unknown code are REGULAR.
    std::string expected = it == media.end() ? "REGULAR\n" : it->second;
    ASSERT_EQ(Text(MediaText(code)), expected) << "media " << code;
  });
}

TEST_F(PjlTablesTest, TrayTextForEveryTray) {
  const std::map<int, std::string> trays = {
      {1, "TRAY1\n"}, {2, "TRAY2\n"}, {258, "MPTRAY\n"}, {4, "(left out)"}};
  ForEveryCode([&](std::int16_t code) {
    auto it = trays.find(code);
    // AutoSelect (7) and every unknown tray are AUTO.
    std::string expected = it == trays.end() ? "AUTO\n" : it->second;
    ASSERT_EQ(Text(TrayText(code)), expected) << "tray " << code;
  });
}

TEST_F(PjlTablesTest, WideMarginsForEnvelopesAndSmallPapersOnly) {
  const std::set<int> wide = {20, 27, 28, 34, 37, 69, 73, 80, 91, 306};
  ForEveryCode([&](std::int16_t code) {
    ASSERT_EQ(HasWideMargins(code), wide.count(code) == 1) << "paper " << code;
  });
}

class BorderlessTest : public testing::Test {
 protected:

  static std::int16_t Decide(const char* keyword) {
    std::int16_t borderless = 7;  // shows that the flag is always written
    checkSendCUPSPaper(keyword, &borderless);
    return borderless;
  }
};

TEST_F(BorderlessTest, PaperNameHoldsTheKnownKeywordsInOrder) {
  const std::vector<std::string_view> expected = {
      "A3", "QxA3_B_S", "Tabloid_S", "QxLedger_B_B", "B4_S", "QxB4_B_B", "A4", "QxA4_B",
      "Letter", "QxLetter_B", "Legal", "Folio", "Executive", "B5", "A5", "A6", "QxA6_B",
      "QxPostC4x6_S", "QxPostC4x6_B", "QxIndexC5x8_S", "QxIndexC5x8_B", "QxPhotoL_S",
      "QxPhotoL_B", "QxPhoto2L_S", "QxPhoto2L_B", "Postcard", "QxHagaki_B",
      "DoublePostcardRotated", "EnvC5", "EnvDL", "Env10", "EnvMonarch", "EnvYou4",
      "EnvChou3", "EnvChou4", "EnvKaku2", "Qx12cmDisc_B", "ISOB5", "TabloidExtra", "SuperB",
      "B6", "EnvC6", "195x270mm", "IndiaLegal", "MexicanLegal"};
  EXPECT_EQ(std::vector<std::string_view>(paperName.begin(), paperName.end()), expected);
}

TEST_F(BorderlessTest, ExactlyTheTwelveBorderlessKeywords) {
  const std::set<std::string_view> borderless = {
      "QxA3_B_S",     "QxLedger_B_B", "QxB4_B_B",      "QxA4_B",
      "QxLetter_B",   "QxA6_B",       "QxPostC4x6_B",  "QxIndexC5x8_B",
      "QxPhotoL_B",   "QxPhoto2L_B",  "QxHagaki_B",    "Qx12cmDisc_B"};
  for (std::string_view name : paperName) {
    std::string keyword(name);
    EXPECT_EQ(Decide(keyword.c_str()), borderless.count(name) ? 1 : 0) << keyword;
  }
}

TEST_F(BorderlessTest, KeywordsOutsideTheTableAreNotBorderless) {
  struct Case {
    const char* behaviour;
    const char* keyword;
  };
  const Case cases[] = {
      {"no keyword", nullptr},
      {"empty keyword", ""},
      {"unknown keyword with _B", "QxA5_B"},
      {"known borderless keyword in other case", "qxa4_b"},
      {"known borderless keyword with a trailing blank", "QxA4_B "},
      {"prefix of a borderless keyword", "QxA4_"},
      {"borderless keyword with more after it", "QxA4_BX"},
      {"page size of the settings not in the table", "JISB5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    EXPECT_EQ(Decide(c.keyword), 0);
  }
}

}  // namespace
