// SPDX-License-Identifier: Apache-2.0
// Tests of the settings record and its 22-row parameter table: the row kinds
// and what each kind holds, GetParamType, the choices offered before any
// function list is read, and records as values of their own.
#include "settings/paramtable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settingsfile.h"

using namespace qx::settings;

namespace {

// The rows' kinds as the design gives them: the number rows are Copies (4)
// and the six adjustments, Brightness to Saturation (13 to 18); every other
// row is a selection row. The function list describes every row but two:
// QXSkipBlank (20) and Language (21), whose choices are offered from the start.
bool DesignedNumberRow(int row) { return row == 4 || (row >= 13 && row <= 18); }
constexpr int kSkipBlankRow = 20;
constexpr int kLanguageRow = 21;

class QxResourceTest : public testing::Test {
 protected:
  RcInfo rc_ = InitialSettings();
};

// A selection row has its three lists, a keyword, a display name and an
// inner value per choice, and starts at one of its choices; a number row has
// no lists, no choice and a zero range until the function list is read, so
// that only 0 passes a range check. What the keywords, names and values are
// the programs show: the tool's listing and the settings file it writes
// (qxprintconf_test, settingswriter_test), the jobs the filter prints
// (filter_job_test).
TEST_F(QxResourceTest, EveryRowIsASelectionOrANumberRowAsDesigned) {
  for (int index = 0; index < kParamCount; ++index) {
    const ParamItem& row = rc_.pParams[index];
    SCOPED_TRACE("row " + std::to_string(index) + " " + (row.pszName ? row.pszName : "(no key)"));
    ASSERT_NE(row.pszName, nullptr);
    if (DesignedNumberRow(index)) {
      EXPECT_EQ(row.nItemCount, 0);
      EXPECT_EQ(row.ppDisplay, nullptr);
      EXPECT_EQ(row.ppValue, nullptr);
      EXPECT_EQ(row.pInnerValue, nullptr);
      EXPECT_EQ(row.nIndex, -1);
      EXPECT_EQ(row.nMin, 0);
      EXPECT_EQ(row.nMax, 0);
      continue;
    }
    ASSERT_GE(row.nItemCount, 1);
    ASSERT_LE(row.nItemCount, kMaxChoices);
    ASSERT_NE(row.ppDisplay, nullptr);
    ASSERT_NE(row.ppValue, nullptr);
    ASSERT_NE(row.pInnerValue, nullptr);
    for (int choice = 0; choice < row.nItemCount; ++choice) {
      EXPECT_NE(row.ppValue[choice], nullptr) << "choice " << choice;
      EXPECT_NE(row.ppDisplay[choice], nullptr) << "choice " << choice;
    }
    EXPECT_GE(row.nIndex, 0);
    EXPECT_LT(row.nIndex, row.nItemCount);
    // The start keyword is what a lookup by key gives before any file is read.
    EXPECT_STREQ(GetKeyValue(row.pszName, &rc_), row.ppValue[row.nIndex]);
  }
}

// The type of every row follows from its kind: 1 for a number row, 2 for
// Language and 3 for QXSkipBlank, which the function list does not describe,
// 0 for the other selection rows.
TEST_F(QxResourceTest, EveryRowHasTheTypeOfItsKind) {
  for (int index = 0; index < kParamCount; ++index) {
    const int type = DesignedNumberRow(index) ? 1 : index == kLanguageRow ? 2 : index == kSkipBlankRow ? 3 : 0;
    EXPECT_EQ(GetParamType(index, &rc_), type) << "row " << index;
  }
}

// Before any function list is read, only QXSkipBlank and Language offer
// choices, all of theirs.
TEST_F(QxResourceTest, OnlyTheRowsTheFunctionListDoesNotDescribeOfferChoicesAtFirst) {
  for (int index = 0; index < kParamCount; ++index) {
    const ParamItem& row = rc_.pParams[index];
    std::vector<int> all;
    if (index == kSkipBlankRow || index == kLanguageRow) {
      for (int choice = 0; choice < row.nItemCount; ++choice) all.push_back(choice);
    }
    EXPECT_EQ(OfferedChoices(row), all) << "row " << index;
    for (int slot = row.nItemCount; slot < kMaxChoices; ++slot) {
      EXPECT_EQ(row.bAvailable[slot], 0) << "row " << index << ", slot " << slot << " past the choices";
    }
  }
}

TEST_F(QxResourceTest, RecordStartsWithoutModelAndWithTheBuiltInRows) {
  EXPECT_STREQ(rc_.szModel, "");
  EXPECT_EQ(rc_.nParamCount, 22);
  for (int row = 0; row < kParamCount; ++row) {
    EXPECT_EQ(rc_.pParams[row].pszName, BuiltInParams()[row].pszName) << row;
  }
}

TEST_F(QxResourceTest, RowMasksSplitTheRowsByKind) {
  for (int index = 0; index < kParamCount; ++index) {
    EXPECT_EQ(IsSelectionRow(index), !DesignedNumberRow(index)) << "row " << index;
    EXPECT_EQ(IsNumberRow(index), DesignedNumberRow(index)) << "row " << index;
  }
  // The masks as the design gives them: bit n for row n.
  EXPECT_EQ(kSelectionRowMask, 0x381FEFu);
  EXPECT_EQ(kNumberRowMask, 0x7E010u);
  for (int outside : {-1, 22, 31, 32, INT_MIN, INT_MAX}) {
    EXPECT_FALSE(IsSelectionRow(outside)) << outside;
    EXPECT_FALSE(IsNumberRow(outside)) << outside;
  }
}

TEST_F(QxResourceTest, GetParamTypeOfIndexes) {
  struct Case {
    const char* behaviour;
    int index;
    int type;
  };
  const Case cases[] = {
      {"selection row described by the function list", kRowPageSize, 0},
      {"number row", kRowCopies, 1},
      {"Language has preset availability", kRowLanguage, 2},
      {"QXSkipBlank is not taken from the function list", kRowSkipBlank, 3},
      {"negative index names no row", -1, 3},
      {"index past the last row names no row", 22, 3},
      {"smallest index names no row", INT_MIN, 3},
      {"largest index names no row", INT_MAX, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetParamType(c.index, &rc_), c.type) << c.behaviour;
  }
}

TEST_F(QxResourceTest, GetParamTypeHonoursRowCountAndNeverPassesRow21) {
  RcInfo shortRecord = InitialSettings();
  shortRecord.nParamCount = 5;
  EXPECT_EQ(GetParamType(4, &shortRecord), 1);
  EXPECT_EQ(GetParamType(5, &shortRecord), 3) << "index not below nParamCount";

  RcInfo longRecord = InitialSettings();
  longRecord.nParamCount = 30;
  EXPECT_EQ(GetParamType(21, &longRecord), 2);
  EXPECT_EQ(GetParamType(22, &longRecord), 3) << "above 21 even when the count allows it";
}

using QxResourceDeathTest = QxResourceTest;

TEST_F(QxResourceDeathTest, GetParamTypeAssertsOnNullRecord) {
  EXPECT_DEATH(GetParamType(0, nullptr), "pRcInfo");
}

// Each record is a value of its own: changing one changes no other record
// and not the rows a new record starts with.
TEST_F(QxResourceTest, RecordsAreIndependentValues) {
  RcInfo other = InitialSettings();
  std::strcpy(rc_.szModel, "qv7400");
  rc_.nParamCount = 3;
  rc_.pParams[kRowPageSize].nIndex = 7;
  rc_.pParams[kRowPageSize].bAvailable[37] = 1;
  rc_.pParams[kRowCopies].nValue = 99;
  rc_.pParams[kRowCopies].nMin = -5;
  rc_.pParams[kRowCopies].nMax = 5;
  rc_.pParams[kRowLanguage].bAvailable[0] = 0;

  for (const RcInfo& unchanged : {other, InitialSettings()}) {
    EXPECT_STREQ(unchanged.szModel, "");
    EXPECT_EQ(unchanged.nParamCount, kParamCount);
    EXPECT_EQ(unchanged.pParams[kRowPageSize].nIndex, 0);
    EXPECT_EQ(unchanged.pParams[kRowPageSize].bAvailable[37], 0);
    EXPECT_EQ(unchanged.pParams[kRowCopies].nValue, 1);
    EXPECT_EQ(unchanged.pParams[kRowCopies].nMin, 0);
    EXPECT_EQ(unchanged.pParams[kRowCopies].nMax, 0);
    EXPECT_EQ(unchanged.pParams[kRowLanguage].bAvailable[0], 1);
  }
}

// One rule for both programs: a choice is offered when its flag is exactly
// 1; a keyword that stands twice is offered once, at its first offered choice.
TEST_F(QxResourceTest, OfferedChoicesAreThoseFlaggedOneEachKeywordOnce) {
  ParamItem& pageSize = rc_.pParams[kRowPageSize];
  pageSize.bAvailable[0] = 1;
  pageSize.bAvailable[5] = 2;   // any flag but 1 offers nothing
  pageSize.bAvailable[29] = 1;  // "Postcard" once more ...
  pageSize.bAvailable[20] = 1;  // ... after its first choice
  pageSize.bAvailable[45] = 1;  // a slot past the choices
  EXPECT_EQ(OfferedChoices(pageSize), (std::vector<int>{0, 20}));
  for (int choice : {0, 20, 29}) EXPECT_TRUE(IsOffered(pageSize, choice)) << choice;
  for (int choice : {-1, 1, 5, 38, 45, kMaxChoices}) EXPECT_FALSE(IsOffered(pageSize, choice)) << choice;

  EXPECT_EQ(OfferedChoices(rc_.pParams[kRowLanguage]), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(OfferedChoices(rc_.pParams[kRowMediaType]), std::vector<int>{});
  EXPECT_EQ(OfferedChoices(rc_.pParams[kRowCopies]), std::vector<int>{});
}

}  // namespace
