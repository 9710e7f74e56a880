// SPDX-License-Identifier: Apache-2.0
// Tests of the settings record and its 22-row parameter table: every row's key,
// switch, choices and start state, the row kinds and GetParamType.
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

struct Choice {
  const char* keyword;
  const char* display;
  std::int16_t inner;
};

// One row of the table as the programs must see it. A number row has no choices.
struct RowCase {
  const char* key;
  const char* command;  // null: the row has no switch
  int type;             // what GetParamType reports
  std::vector<Choice> choices;
  int initial;          // choice index of a selection row, number of a number row
  bool preset;          // every choice offered before any function list is read
};

const std::vector<Choice> kOffOn = {{"OFF", "OFF", 0}, {"ON", "ON", 1}};

const std::vector<RowCase> kRows = {
    {"MediaType", "-md", 0,
     {{"Plain", "Plain Paper", 0},
      {"Thin", "Thin Paper", 1},
      {"Thick", "Thick Paper", 2},
      {"Thicker", "Thicker Paper", 3},
      {"BOND", "Bond Paper", 6},
      {"Recycled", "Recycled Paper", 5},
      {"Env", "Envelopes", 7},
      {"EnvThin", "Env.Thin", 8},
      {"EnvThick", "Env.Thick", 9},
      {"PostCard", "PostCard", 10},
      {"Label", "Label", 11},
      {"Glossy", "Glossy Paper", 12},
      {"Inkjet", "Inkjet Paper", 13}},
     0, false},
    {"PageSize", "-pt", 0,
     {{"A4", "A4", 9},
      {"QxA4_B", "A4 (Borderless)", 9},
      {"Letter", "Letter", 1},
      {"QxLetter_B", "US Letter (Borderless)", 1},
      {"Legal", "Legal", 5},
      {"Executive", "Executive", 7},
      {"A5", "A5", 11},
      {"A6", "A6", 70},
      {"QxA6_B", "A6 (Borderless)", 70},
      {"ISOB5", "ISO B5", 13},
      {"JISB5", "JIS B5", 34},
      {"JISB6", "JIS B6", 69},
      {"QxPostC4x6_S", "4 x 6 in", 265},
      {"QxPostC4x6_B", "4 x 6 (Borderless)", 265},
      {"QxIndexC5x8_S", "5 x 8 in", 266},
      {"QxIndexC5x8_B", "5 x 8 in (Borderless)", 266},
      {"QxPhotoL_S", "3.5 x 5 in", 272},
      {"QxPhotoL_B", "3.5 x 5 in (Borderless)", 272},
      {"QxPhoto2L_S", "5 x 7 in", 273},
      {"QxPhoto2L_B", "5 x 7 in (Borderless)", 273},
      {"Postcard", "Postcard 1", 43},
      {"QxHagaki_B", "Postcard 1 (Borderless)", 43},
      {"DoublePostcardRotated", "Postcard 2 (Double)", 82},
      {"EnvDL", "DL", 27},
      {"EnvC5", "C5", 28},
      {"Env10", "Com-10", 20},
      {"EnvMonarch", "Monarch", 37},
      {"Qx3x5", "3 x 5", 295},
      {"FanFoldGermanLegal", "Folio", 14},
      {"Postcard", "Hagaki", 43},
      {"EnvYou4", "Envelope #4", 91},
      {"EnvChou3", "Envelope MAX", 73},
      {"EnvChou4", "N4 Envelope", 80},
      {"EnvYou2", "Y2 Envelope", 306},
      {"210x270mm", "270mm Paper", 74},
      {"195x270mm", "16K(195x270mm)", 77},
      {"MexicanLegal", "Mexico Legal", 78},
      {"IndianLegal", "India Legal", 79}},
     0, false},
    {"InputSlot", "-inslot", 0,
     {{"AutoSelect", "Auto Select", 7},
      {"Tray1", "Tray 1", 1},
      {"Tray2", "Tray 2", 2},
      {"MPTray", "MP Tray", 258},
      {"Manual", "Manual", 4}},
     0, false},
    {"QXResolution", "-reso", 0,
     {{"Draft", "Draft", 0}, {"Normal", "Normal", 1}, {"Fine", "Fine", 2}}, 1, false},
    {"Copies", "-copies", 1, {}, 1, false},
    {"Collate", "-collate", 0, kOffOn, 0, false},
    {"QXReverse", "-rev", 0, kOffOn, 0, false},
    {"QXMonoColor", "-corm", 0,
     {{"Auto", "Auto", 2}, {"FullColor", "FullColor", 1}, {"Mono", "Mono", 0}}, 0, false},
    {"QXColorMatching", "-cm", 0,
     {{"Auto", "Auto", 3}, {"Normal", "Normal", 1}, {"Vivid", "Vivid", 2}, {"None", "None", 0}},
     0, false},
    {"QXGray", "-gray", 0, kOffOn, 0, false},
    {"QXEnhanceBlkPrt", "-bp", 0, kOffOn, 0, false},
    {"TonerSaveMode", "-ts", 0, kOffOn, 0, false},
    {"QXImproveOutput", "-improve", 0,
     {{"OFF", "off", 0},
      {"QXLessPaperCurl", "Reduce Paper Curl", 1},
      {"QXFixIntensity", "Improve Toner Fixing", 2}},
     0, false},
    {"Brightness", "-brit", 1, {}, 0, false},
    {"Contrast", "-cont", 1, {}, 0, false},
    {"RedKey", "-red", 1, {}, 0, false},
    {"GreenKey", "-green", 1, {}, 0, false},
    {"BlueKey", "-blue", 1, {}, 0, false},
    {"Saturation", "-satu", 1, {}, 0, false},
    {"QXDuplex", "-duplex", 0,
     {{"None", "Off", 0},
      {"DuplexTumble", "Shot-edged binding", 1},
      {"DuplexNoTumble", "Long-edged binding", 2}},
     0, false},
    {"QXSkipBlank", "-sb", 3, kOffOn, 0, true},
    {"Language", nullptr, 2,
     {{"us", "LANG_USA", 1}, {"canada", "LANG_CANADA", 2}, {"other", "LANG_OTHER", 0}}, 0,
     true},
};

class QxResourceTest : public testing::Test {
 protected:
  RcInfo rc_ = InitialSettings();
};

void ExpectSelectionRow(const RowCase& expected, const ParamItem& row) {
  ASSERT_NE(row.ppDisplay, nullptr);
  ASSERT_NE(row.ppValue, nullptr);
  ASSERT_NE(row.pInnerValue, nullptr);
  for (std::size_t i = 0; i < expected.choices.size(); ++i) {
    SCOPED_TRACE("choice " + std::to_string(i));
    EXPECT_STREQ(row.ppValue[i], expected.choices[i].keyword);
    EXPECT_STREQ(row.ppDisplay[i], expected.choices[i].display);
    EXPECT_EQ(row.pInnerValue[i], expected.choices[i].inner);
  }
  EXPECT_EQ(row.nIndex, expected.initial);
  // The start keyword is what a lookup by key gives before any file is read.
  RcInfo start = InitialSettings();
  EXPECT_STREQ(GetKeyValue(expected.key, &start), expected.choices[expected.initial].keyword);
}

void ExpectNumberRow(const RowCase& expected, const ParamItem& row) {
  EXPECT_EQ(row.ppDisplay, nullptr);
  EXPECT_EQ(row.ppValue, nullptr);
  EXPECT_EQ(row.pInnerValue, nullptr);
  EXPECT_EQ(row.nIndex, -1);
  EXPECT_EQ(row.nValue, expected.initial);
  // A zero range until the function list is read: only 0 passes a range check.
  EXPECT_EQ(row.nMin, 0);
  EXPECT_EQ(row.nMax, 0);
}

TEST_F(QxResourceTest, EveryRowHasItsKeySwitchChoicesAndStartState) {
  ASSERT_EQ(kRows.size(), static_cast<std::size_t>(kParamCount));
  for (int index = 0; index < kParamCount; ++index) {
    const RowCase& expected = kRows[index];
    const ParamItem& row = rc_.pParams[index];
    SCOPED_TRACE(std::string("row ") + std::to_string(index) + " " + expected.key);

    EXPECT_STREQ(row.pszName, expected.key);
    if (expected.command) {
      EXPECT_STREQ(row.pszCommand, expected.command);
    } else {
      EXPECT_EQ(row.pszCommand, nullptr);
    }
    EXPECT_EQ(row.nItemCount, static_cast<int>(expected.choices.size()));
    EXPECT_EQ(GetParamType(index, &rc_), expected.type);
    if (expected.choices.empty()) {
      ExpectNumberRow(expected, row);
    } else {
      ExpectSelectionRow(expected, row);
    }
    for (int slot = 0; slot < kMaxChoices; ++slot) {
      bool offered = expected.preset && slot < static_cast<int>(expected.choices.size());
      EXPECT_EQ(row.bAvailable[slot], offered ? 1 : 0) << "slot " << slot;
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
  std::uint32_t selection = 0;
  std::uint32_t number = 0;
  for (int index = 0; index < kParamCount; ++index) {
    (kRows[index].choices.empty() ? number : selection) |= 1u << index;
    EXPECT_EQ(IsSelectionRow(index), !kRows[index].choices.empty()) << "row " << index;
    EXPECT_EQ(IsNumberRow(index), kRows[index].choices.empty()) << "row " << index;
  }
  EXPECT_EQ(selection, 0x381FEFu);
  EXPECT_EQ(number, 0x7E010u);
  EXPECT_EQ(kSelectionRowMask, selection);
  EXPECT_EQ(kNumberRowMask, number);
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
