// SPDX-License-Identifier: Apache-2.0
// Tests of the paper catalogue's lookups: a paper id finds the row that
// carries its facts, a keyword its first row, and every choice of the
// PageSize row has its row.
#include "settings/papercatalog.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/paramtable.h"

using namespace qx::settings;

namespace {

std::string Text(const char* text) { return text ? text : "(none)"; }

TEST(PaperCatalog, AnIdFindsTheRowThatCarriesItsFacts) {
  struct Case {
    const char* behaviour;
    std::int16_t id;
    const char* keyword;  // null: no row, or a row without a keyword
    std::string pjl;
    bool wide, turned;
  } cases[] = {
      {"A4 before its borderless keyword", 9, "A4", "A4", false, false},
      {"Postcard 1, not Hagaki nor the borderless one", 43, "Postcard", "POSTCARD", false, false},
      {"an envelope the printer turns", 73, "EnvChou3", "JENVCHOU3", true, true},
      {"a small paper with wide margins", 69, "JISB6", "B6", true, false},
      {"a paper the PageSize row does not offer", 75, nullptr, "ROC16K", false, false},
  };
  for (const Case& c : cases) {
    const Paper* paper = PaperOfId(c.id);
    ASSERT_NE(paper, nullptr) << c.behaviour;
    EXPECT_EQ(Text(paper->keyword), Text(c.keyword)) << c.behaviour;
    EXPECT_EQ(Text(paper->pjl), c.pjl) << c.behaviour;
    EXPECT_EQ(paper->WideMargins(), c.wide) << c.behaviour;
    EXPECT_EQ(paper->TurnedPages(), c.turned) << c.behaviour;
  }
  for (std::int16_t unknown : {kNoPaperId, std::int16_t{2}, std::int16_t{-1}}) EXPECT_EQ(PaperOfId(unknown), nullptr);
}

TEST(PaperCatalog, AKeywordFindsItsFirstRow) {
  ASSERT_NE(PaperOfKeyword("Postcard"), nullptr);
  EXPECT_STREQ(PaperOfKeyword("Postcard")->display, "Postcard 1");
  ASSERT_NE(PaperOfKeyword("QxA4_B"), nullptr);
  EXPECT_TRUE(PaperOfKeyword("QxA4_B")->Borderless());
  EXPECT_EQ(PaperOfKeyword("QxA4_B")->id, 9);
  // Borderless keywords the PageSize row does not offer.
  ASSERT_NE(PaperOfKeyword("Qx12cmDisc_B"), nullptr);
  EXPECT_FALSE(PaperOfKeyword("Qx12cmDisc_B")->IsChoice());
  EXPECT_EQ(PaperOfKeyword("Qx12cmDisc_B")->id, kNoPaperId);
  for (const char* unknown : {"a4", "A4:", "", "Tabloid_S"}) EXPECT_EQ(PaperOfKeyword(unknown), nullptr) << unknown;
}

// The PageSize row is the catalogue's choices in order; each choice's paper
// id leads to a row with its PJL name.
TEST(PaperCatalog, EveryPageSizeChoiceHasItsRowAndItsPaper) {
  const ParamItem& row = BuiltInParams()[kRowPageSize];
  for (int choice = 0; choice < row.nItemCount; ++choice) {
    const Paper* paper = PaperOfKeyword(row.ppValue[choice]);
    ASSERT_NE(paper, nullptr) << row.ppValue[choice];
    EXPECT_EQ(paper->id, row.pInnerValue[choice]) << row.ppValue[choice];
    const Paper* facts = PaperOfId(row.pInnerValue[choice]);
    ASSERT_NE(facts, nullptr) << row.ppValue[choice];
    EXPECT_NE(facts->pjl, nullptr) << row.ppValue[choice];
  }
}

}  // namespace
