// SPDX-License-Identifier: Apache-2.0
// Tests of the PJL value tables (paper, media type, tray, wide margins): their
// rules and surprising rows; and of the borderless decision over every
// page-size keyword it knows.
#include "printjob/pjlenvelope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "printjob/paper.h"

using namespace qx::settings;
using namespace qx::printjob;

namespace {

std::string Paper(std::int16_t code) { return std::string(PaperText(code)); }
std::string Media(std::int16_t code) { return std::string(MediaText(code)); }
std::string Tray(std::int16_t code) {
  auto text = TrayText(code);
  return text ? std::string(*text) : "(left out)";
}

// The rules of the value tables and their surprising rows; every row is
// also printed through whole jobs in the filter tests.
TEST(PjlTables, UnknownCodesFallBackAndTheManualTrayIsLeftOut) {
  struct Case {
    const char* behaviour;
    std::string (*lookup)(std::int16_t);
    std::int16_t code;
    std::string text;
  };
  const Case cases[] = {
      {"Letter", Paper, 1, "LETTER"},
      {"an unknown paper is Letter", Paper, 2, "LETTER"},
      {"the lowest paper code", Paper, INT16_MIN, "LETTER"},
      {"no paper id is Letter", Paper, 0, "LETTER"},
      {"A4", Paper, 9, "A4"},
      {"a name that is not the keyword", Paper, 74, "A4LONG"},
      {"a name that starts with a digit", Paper, 273, "2LBAN"},
      {"a paper the PageSize row does not offer", Paper, 76, "SIXTEENK184X260"},
      {"Plain paper is regular", Media, 0, "REGULAR"},
      {"the unused code 4 is regular too", Media, 4, "REGULAR"},
      {"an unknown medium", Media, -1, "REGULAR"},
      {"the last medium", Media, 13, "INKJET"},
      {"the manual tray's line is left out", Tray, 4, "(left out)"},
      {"automatic selection", Tray, 7, "AUTO"},
      {"an unknown tray", Tray, 3, "AUTO"},
      {"the multi-purpose tray's code", Tray, 258, "MPTRAY"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lookup(c.code), c.text) << c.behaviour;
}

TEST(PjlTables, WideMarginsForEnvelopesAndSmallPapersOnly) {
  for (std::int16_t paper : {20, 27, 28, 34, 37, 69, 73, 80, 91, 306}) {
    EXPECT_TRUE(HasWideMargins(paper)) << paper;
  }
  for (std::int16_t paper : {1, 9, 43, 70, 74, 75, 0, -20, INT16_MAX}) EXPECT_FALSE(HasWideMargins(paper)) << paper;
}

class BorderlessTest : public testing::Test {
 protected:
  static int Decide(const char* keyword) { return IsBorderlessPaper(keyword) ? 1 : 0; }
};

// Of the page sizes the decision knows, exactly the twelve "_B" ones; a
// known size whose "_B" is not a borderless mark, or that has none, is not.
TEST_F(BorderlessTest, TheTwelveBorderlessKeywords) {
  for (const char* keyword : {"QxA3_B_S", "QxLedger_B_B", "QxB4_B_B", "QxA4_B", "QxLetter_B", "QxA6_B",
                              "QxPostC4x6_B", "QxIndexC5x8_B", "QxPhotoL_B", "QxPhoto2L_B", "QxHagaki_B",
                              "Qx12cmDisc_B"}) {
    EXPECT_EQ(Decide(keyword), 1) << keyword;
  }
  for (const char* keyword : {"A4", "Letter", "Tabloid_S", "B4_S", "QxPostC4x6_S", "QxPhoto2L_S",
                              "DoublePostcardRotated", "EnvKaku2", "195x270mm", "MexicanLegal"}) {
    EXPECT_EQ(Decide(keyword), 0) << keyword;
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
