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

std::string Text(const char* text) { return text ? text : "(left out)"; }

// The rules of the value tables and their surprising rows; every row is
// also printed through whole jobs in the filter tests.
TEST(PjlTables, UnknownCodesFallBackAndTheManualTrayIsLeftOut) {
  struct Case {
    const char* behaviour;
    const char* (*lookup)(std::int16_t);
    std::int16_t code;
    std::string text;
  };
  const Case cases[] = {
      {"Letter has no row of its own", PaperText, 1, "LETTER\n"},
      {"an unknown paper is Letter", PaperText, 2, "LETTER\n"},
      {"the lowest paper code", PaperText, INT16_MIN, "LETTER\n"},
      {"A4", PaperText, 9, "A4\n"},
      {"a name that is not the keyword", PaperText, 74, "A4LONG\n"},
      {"a name that starts with a digit", PaperText, 273, "2LBAN\n"},
      {"Plain paper has no row of its own", MediaText, 0, "REGULAR\n"},
      {"Thicker paper is regular too", MediaText, 4, "REGULAR\n"},
      {"an unknown medium", MediaText, -1, "REGULAR\n"},
      {"the last medium", MediaText, 13, "INKJET\n"},
      {"the manual tray's line is left out", TrayText, 4, "(left out)"},
      {"automatic selection has no row of its own", TrayText, 7, "AUTO\n"},
      {"an unknown tray", TrayText, 3, "AUTO\n"},
      {"the multi-purpose tray's code", TrayText, 258, "MPTRAY\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.lookup(c.code)), c.text) << c.behaviour;
}

TEST(PjlTables, WideMarginsForEnvelopesAndSmallPapersOnly) {
  for (std::int16_t paper : {20, 27, 28, 34, 37, 69, 73, 80, 91, 306}) {
    EXPECT_TRUE(HasWideMargins(paper)) << paper;
  }
  for (std::int16_t paper : {1, 9, 43, 70, 74, 0, -20, INT16_MAX}) EXPECT_FALSE(HasWideMargins(paper)) << paper;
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
