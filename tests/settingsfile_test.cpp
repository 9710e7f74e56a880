// SPDX-License-Identifier: Apache-2.0
// Tests of the settings file reader, the line helpers, the row lookups and the
// setters, all over the process-wide settings record.
#include "settings/settingsfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/filestream.h"
#include "settings/paramtable.h"
#include "settings/status.h"
#include "testutil.h"

using namespace qx::base;
using namespace qx::settings;

namespace {

// Writes small settings files into a temporary directory, loads them into the settings record and
// compares the result code, the standard error text, the model name and every row's state with
// what the file's lines should give. The line reader, the blank remover, the key and switch
// searches and the setters are also called directly, mostly from case tables whose first field
// names the behaviour. The tests share one fixture that holds the record. Loops that change the
// record set it back to its initial settings before each case, so a case's expected values count
// from the start state.
const char kHeaderError[] = "Error: invalid printer name at rc-file !!\n";
constexpr int kRowBrightness = 13;

// GoogleTest builds a new fixture object for each test, so a test begins with initial settings and
// its own directory. Loops over cases inside one test get no such reset and must assign rc_
// themselves.
class SettingsTest : public testing::Test {
 protected:
  RcInfo rc_ = InitialSettings();

  ParamItem& Row(int row) { return rc_.pParams[row]; }

  // A row's state as one text: the keyword of a selection row's current
  // choice ("-" without one) or a number row's number.
  std::string RowText(int row) const {
    const ParamItem& param = rc_.pParams[row];
    // The kind of row is asked first: a number row such as Copies has nIndex -1 and would
    // otherwise read as "-", hiding a change of its number.
    if (IsNumberRow(row)) return std::to_string(param.nValue);
    return param.nIndex < 0 ? "-" : param.ppValue[param.nIndex];
  }

  qxtest::TempDir dir_;
};

// ---------------------------------------------------------------- LoadRcFile

class LoadRcFileTest : public SettingsTest {
 protected:
  // Holds both ways in which a load reports: the returned code and the text printed to standard
  // error.
  struct Outcome {
    int result;
    std::string err;
  };

  // Writes the text to the same path on each call, so a later case replaces the file of the one
  // before. The load works on rc_ as it stands, without a reset, which lets a test prepare the
  // record first.
  Outcome Load(const std::string& text) {
    qxtest::fs::path path = dir_.path() / "qxtestrc";
    qxtest::WriteFile(path, text);
    // GoogleTest allows one capture of standard error at a time. Nothing may leave the function
    // between this line and GetCapturedStderr, or the next capture would abort the test program.
    testing::internal::CaptureStderr();
    int result = LoadRcFile(path.c_str(), &rc_);
    return {result, testing::internal::GetCapturedStderr()};
  }

  // Every row's state, keyed by the row's name.
  std::vector<std::pair<std::string, std::string>> Snapshot() const {
    // Row names travel with the states, so a failed comparison shows which row differs and a case
    // can name its rows by key instead of by index.
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 0; row < kParamCount; ++row) rows.emplace_back(rc_.pParams[row].pszName, RowText(row));
    return rows;
  }
};

// A case lists just the rows that differ from the start state; the test holds all others to their
// start values. In result, 0 is a completed load and 5 a header error, which also brings the
// header message on standard error.
struct LoadCase {
  const char* behaviour;
  std::string file;
  int result;
  std::string model;  // szModel afterwards
  std::vector<std::pair<std::string, std::string>> changed;  // rows that leave their start state
};

// The '#' and 1022 fillers make exactly the 1023 bytes that one read brings. What follows on the
// same line therefore begins a new part, without the '#', and "PageSize=A5" is read as a setting.
const std::string kCommentPastFirstPart = "#" + std::string(1022, 'x');     // 1023 bytes
// The key with its '=' is 9 bytes, and 1014 blanks bring it to 1023. The first part shrinks to
// "PageSize=", whose empty value matches no keyword, and the second part is a bare "A5" without
// '='. Both are ignored, so the Letter set before stays.
const std::string kValuePastFirstPart = "PageSize=" + std::string(1014, ' ');  // 1023 bytes

// A failing load is not undone: in the second-header case PageSize=Letter stays, while the
// Copies=7 after the bad line is never applied. Numbers keep their low 16 bits as a signed value:
// 65539 is 65536 + 3 and gives 3, 32768 gives -32768, and -65537 gives -1. Blanks go before a
// value is matched but a carriage return does not, so "Thick\r " becomes "Thick\r", which is no
// keyword.
const LoadCase kLoadCases[] = {
    {"empty file loads", "", 0, "", {}},
    {"comments and blank lines leave the record as it was",
     "# comment\n\n   \n\t\n#[qv7400]\n#PageSize=A5\n", 0, "", {}},
    {"blanks before # still make a comment", " \t #PageSize=A5\n[m]\n", 0, "m", {}},
    {"blanks inside header, keys and values are removed",
     "[ qv 74\t00 ]\nMedia Type = Thick\n\tCop ies =\t3 \n", 0, "qv7400",
     {{"MediaType", "Thick"}, {"Copies", "3"}}},
    {"text after the closing bracket is ignored", "[qv7400]x]y\n", 0, "qv7400", {}},
    {"header without closing bracket keeps the rest of the line",
     "[qv7400\nPageSize=Letter\n", 0, "qv7400", {{"PageSize", "Letter"}}},
    {"header name of 31 characters is accepted", "[" + std::string(31, 'n') + "]\n", 0,
     std::string(31, 'n'), {}},
    {"header name of 32 characters fails", "[" + std::string(32, 'n') + "]\nCopies=3\n", 5, "",
     {}},
    {"line holding only [ fails", "# c\n[ \t\nCopies=3\n", 5, "", {}},
    {"setting line before the header fails", "# c\nCopies=3\n[m]\n", 5, "", {}},
    {"second header fails even when identical, earlier lines stay",
     "[m]\nPageSize=Letter\n[m]\nCopies=7\n", 5, "m", {{"PageSize", "Letter"}}},
    {"later line for the same key wins", "[m]\nPageSize=Letter\nCopies=4\nPageSize=A5\n", 0, "m",
     {{"PageSize", "A5"}, {"Copies", "4"}}},
    {"settings apply without availability or range check",
     "[m]\nInputSlot=Manual\nSaturation=-3\nLanguage=canada\n", 0, "m",
     {{"InputSlot", "Manual"}, {"Saturation", "-3"}, {"Language", "canada"}}},
    {"keys and keywords are case-sensitive",
     "[m]\nPageSize=Letter\npagesize=A4\nPageSize=a4\nCOPIES=3\n", 0, "m",
     {{"PageSize", "Letter"}}},
    {"a # or a second = inside a value makes no keyword",
     "[m]\nMediaType=Thick#x\nMediaType=Thick=x\n", 0, "m", {}},
    {"unknown keys and lines without = are ignored", "[m]\nFoo=1\nCopies\n=A5\nPageSize\n", 0,
     "m", {}},
    {"CR LF line ends read as line feeds", "[m]\r\nMediaType=Thick\r\nCopies=3\r\n", 0, "m",
     {{"MediaType", "Thick"}, {"Copies", "3"}}},
    {"a carriage return not before a line feed stays in the value",
     "[m]\nMediaType=Thick\r \nPageSize=Letter\rCopies=3\n", 0, "m", {}},
    {"empty number reads as 0", "[m]\nCopies=\n", 0, "m", {{"Copies", "0"}}},
    {"non-number reads as 0", "[m]\nCopies=abc\n", 0, "m", {{"Copies", "0"}}},
    {"number stops at the first non-digit", "[m]\nCopies=12abc\n", 0, "m", {{"Copies", "12"}}},
    {"negative number is kept at load", "[m]\nCopies=-5\n", 0, "m", {{"Copies", "-5"}}},
    {"numbers beyond 16 bits keep their low 16 bits",
     "[m]\nCopies=65539\nBrightness=32768\nContrast=-65537\n", 0, "m",
     {{"Copies", "3"}, {"Brightness", "-32768"}, {"Contrast", "-1"}}},
    {"a line past 1023 bytes is read in parts: the rest is a line of its own",
     "[m]\n" + kCommentPastFirstPart + "PageSize=A5\n", 0, "m", {{"PageSize", "A5"}}},
    {"blanks count towards the 1023 bytes of a part",
     "[m]\nPageSize=Letter\n" + kValuePastFirstPart + "A5\n", 0, "m", {{"PageSize", "Letter"}}},
};

// Compares the whole record after each load, so a line that changes a row it should not touch
// fails as surely as one that has no effect.
TEST_F(LoadRcFileTest, FilesLoadAsTheirLinesSay) {
  // Taken before the first load, while the record still has its initial settings; it is the base
  // of every case's expectation.
  const auto start = Snapshot();
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.behaviour);
    rc_ = InitialSettings();
    Outcome outcome = Load(c.file);
    EXPECT_EQ(outcome.result, c.result);
    // A successful load must print nothing at all, so ignored keys and unknown keywords have to
    // pass silently.
    EXPECT_EQ(outcome.err, c.result == 5 ? kHeaderError : "");
    EXPECT_EQ(std::string(rc_.szModel), c.model);

    // A copy for each case, so that the changes of one case do not leak into the next.
    auto expected = start;
    // A named pair, not a structured binding: clang 14 cannot capture those.
    for (const auto& change : c.changed) {
      auto row = std::find_if(expected.begin(), expected.end(),
                              [&](const auto& entry) { return entry.first == change.first; });
      // Stops before the iterator is used: a misspelt key in the table would otherwise write
      // through end().
      ASSERT_NE(row, expected.end()) << "bad key in the case table: " << change.first;
      row->second = change.second;
    }
    EXPECT_EQ(Snapshot(), expected);
  }
}

// The keyword stands for two choices, at 20 and 29, and the search takes the lower one. The inner
// value is checked as well, since it is what tells which of the two was taken.
TEST_F(LoadRcFileTest, PostcardSelectsTheFirstOfItsTwoChoices) {
  ASSERT_EQ(Load("[m]\nPageSize=Postcard\n").result, 0);
  EXPECT_EQ(Row(kRowPageSize).nIndex, 20);
  EXPECT_EQ(GetPjpInnerValue(kRowPageSize, &rc_), 43);
}

TEST_F(LoadRcFileTest, HeaderReplacesAModelNameSetBefore) {
  // The configuration tool names the record after itself before reading the file.
  std::strcpy(rc_.szModel, "a_much_longer_model_name");
  // The new name is much shorter than the 24 characters before it, so a copy that forgot the
  // terminator would show the old tail after "qv1".
  ASSERT_EQ(Load("[qv1]\n").result, 0);
  EXPECT_STREQ(rc_.szModel, "qv1");
}

// Leaves the result code open between 0 and 5 but not the name: in both cases szModel must read as
// an empty string.
TEST_F(LoadRcFileTest, EmptyHeaderNameNeverLeavesGarbage) {
  // Either a failure or an empty name is fine; the name must stay terminated.
  Outcome outcome = Load("[]\n");
  EXPECT_TRUE(outcome.result == 0 || outcome.result == 5) << outcome.result;
  EXPECT_STREQ(rc_.szModel, "");
}

// The directory "missing" is never created, so opening fails with the system's "No such file or
// directory". Two lines are expected, the reader's own and the system's reason, and no row may
// have changed.
TEST_F(LoadRcFileTest, UnopenableFileReportsItsPathAndGives1) {
  std::string path = (dir_.path() / "missing" / "qxtestrc").string();
  const auto start = Snapshot();
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadRcFile(path.c_str(), &rc_), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: " + path + " :cannot open file !!\nError: " + path + ": No such file or directory\n");
  EXPECT_EQ(Snapshot(), start);
}

// ------------------------------------------------------ ReadLine, EraseSpace

class ReadLineTest : public SettingsTest {};

// A size of n allows n - 1 bytes in a part, as the terminator needs one. With size 5, "abc\r\nd"
// fills its first part with "abc\r"; the line feed that comes next still belongs to it, so the
// line is "abc" and no empty line follows. With size 4, "abc\n" fills the part with "abc" alone,
// and the line feed left over reads as an empty line.
TEST_F(ReadLineTest, SplitsInputIntoLinesWithoutLineFeeds) {
  struct Case {
    const char* behaviour;
    std::string input;
    int size;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"line feeds end lines and are dropped", "a=1\nb\n", 1024, {"a=1", "b"}},
      {"a carriage return before a line feed is part of the line end", "a\r\nb\r\n", 1024, {"a", "b"}},
      {"other carriage returns stay", "\ra\rb\r\r\nc\r", 1024, {"\ra\rb\r", "c\r"}},
      {"a CR LF pair split by the part size still ends the line", "abc\r\nd\n", 5, {"abc", "d"}},
      {"a part ending in a carriage return without a line feed keeps it", "abc\rd\n", 5, {"abc\r", "d"}},
      {"last line needs no line feed", "a\nb", 1024, {"a", "b"}},
      {"empty lines are lines", "\n\n", 1024, {"", ""}},
      {"long line comes in parts of size - 1", "abcdefg\n", 4, {"abc", "def", "g"}},
      {"line feed after a full part is an empty line", "abc\n", 4, {"abc", ""}},
      {"empty input has no line", "", 1024, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    qxtest::fs::path path = dir_.path() / "lines";
    qxtest::WriteFile(path, c.input);
    FilePtr file = OpenFile(path.c_str(), "r");
    ASSERT_TRUE(file);
    std::vector<std::string> lines;
    char buffer[kLineBufferSize];
    // Null marks the end of the input. An empty line is an empty string and not null, so it does
    // not end the loop.
    while (char* line = ReadLine(buffer, c.size, file.get())) {
      EXPECT_EQ(line, buffer);
      // Copied at once, because the next read overwrites the buffer.
      lines.emplace_back(line);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

class EraseSpaceTest : public SettingsTest {};

TEST_F(EraseSpaceTest, RemovesSpacesAndTabsOnlyKeepingOrder) {
  struct Case {
    const char* behaviour;
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"blanks anywhere go", " Media\tType = Thick \t", "MediaType=Thick"},
      {"only blanks leave nothing", " \t  \t", ""},
      {"empty text stays empty", "", ""},
      {"other white space stays", "a\r\n\vb\f", "a\r\n\vb\f"},
      {"text without blanks is unchanged", "Copies=3", "Copies=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    char buffer[kLineBufferSize];
    // The blanks are removed in place, so the text needs a writable buffer; the case's string
    // literal must not be modified.
    std::strcpy(buffer, c.text);
    EXPECT_EQ(EraseSpace(buffer), buffer);
    EXPECT_STREQ(buffer, c.result);
  }
}

// ------------------------------------------------ ParamSearch, CommandSearch

class ParamSearchTest : public SettingsTest {};

// The result tells about the key alone: -1 means that no row has it, yet the value is filled all
// the same. The buffer starts as "untouched", so the case with an empty value proves that a
// terminator was really written.
TEST_F(ParamSearchTest, FindsTheRowOfTheKeyAndCopiesTheValue) {
  struct Case {
    const char* behaviour;
    const char* line;
    int row;
    const char* value;
  };
  const Case cases[] = {
      {"known key", "Copies=2", kRowCopies, "2"},
      {"first row", "MediaType=Thick", kRowMediaType, "Thick"},
      {"last row", "Language=us", kRowLanguage, "us"},
      {"value is everything after the first =", "PageSize=a=b", kRowPageSize, "a=b"},
      {"empty value", "Copies=", kRowCopies, ""},
      {"unknown key still fills the value", "Nope=xyz", -1, "xyz"},
      {"empty key names no row", "=A4", -1, "A4"},
      {"key is not trimmed", " Copies=2", -1, "2"},
      {"key is case-sensitive", "copies=2", -1, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    char value[kLineBufferSize] = "untouched";
    EXPECT_EQ(ParamSearch(c.line, value), c.row);
    EXPECT_STREQ(value, c.value);
  }
}

// -2 sets a line that is no setting apart from -1, an unknown key. The value is not written then,
// so a caller must not read it after -2.
TEST_F(ParamSearchTest, LineWithoutEqualsGivesMinus2AndLeavesValueAlone) {
  char value[kLineBufferSize] = "untouched";
  EXPECT_EQ(ParamSearch("Copies", value), -2);
  EXPECT_STREQ(value, "untouched");
}

// The span covers 4 of the buffer's 8 bytes: three digits and the terminator fit, giving "123"
// from "123456". The cut is silent, as the row is still returned; the '#' at index 4 shows that
// the span's end was respected.
TEST_F(ParamSearchTest, ValueIsCutToFitASmallBuffer) {
  char value[8];
  std::memset(value, '#', sizeof value);
  EXPECT_EQ(ParamSearch("Copies=123456", std::span<char>(value, 4)), kRowCopies);
  EXPECT_STREQ(value, "123");
  EXPECT_EQ(value[4], '#') << "nothing written past the span";
}

class CommandSearchTest : public SettingsTest {};

// Also shows that no two rows share a switch: the search gives one row per text, so the other row
// would fail here.
TEST_F(CommandSearchTest, EverySwitchFindsItsRow) {
  for (int row = 0; row < kParamCount; ++row) {
    const char* command = rc_.pParams[row].pszCommand;
    // Rows that have no switch hold a null pointer and are left out.
    if (command) {
      EXPECT_EQ(CommandSearch(command), row) << command;
    }
  }
}

TEST_F(CommandSearchTest, FindsSwitchesExactlyAndNothingElse) {
  struct Case {
    const char* behaviour;
    const char* text;
    int row;
  };
  const Case cases[] = {
      {"paper size switch", "-pt", kRowPageSize},
      {"skip blank switch", "-sb", kRowSkipBlank},
      {"switches are case-sensitive", "-PT", -1},
      {"a key is no switch", "Language", -1},
      {"no dash, no switch", "pt", -1},
      {"trailing blank is part of the text", "-pt ", -1},
      {"empty text", "", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandSearch(c.text), c.row) << c.behaviour;
}

// ---------------------------------------------------------------- setters

class SetSelectionParamTest : public SettingsTest {};

// Three results are told apart. 0 takes the choice; -1 means the text is no keyword of the row and
// leaves nIndex alone; -2 means the keyword exists but is not offered, and sets nIndex to -1.
// Thick is choice 2 of MediaType: checked with flag 1 it gives 0 and index 2, with flag 2 it gives
// -2 and index -1. Callers that get -2 have lost the earlier choice.
TEST_F(SetSelectionParamTest, ResultsAndRowEffects) {
  struct Case {
    const char* behaviour;
    int row;
    const char* text;
    int check;
    int offeredChoice;      // choice whose flag is set first, -1 for none
    std::int16_t flag;      // the flag value given to it
    int result;
    int index;              // nIndex afterwards
  };
  // Rows start at their first choice, except QXResolution (1) and Copies (-1).
  const Case cases[] = {
      {"unchecked accepts a keyword not offered", kRowMediaType, "Thick", 0, -1, 0, 0, 2},
      {"checked refuses a keyword not offered and clears the choice", kRowMediaType, "Thick", 1,
       -1, 0, -2, -1},
      {"checked accepts an offered keyword", kRowMediaType, "Thick", 1, 2, 1, 0, 2},
      {"only flag 1 means offered", kRowMediaType, "Thick", 1, 2, 2, -2, -1},
      {"unknown keyword leaves the choice", kRowResolution, "Best", 1, -1, 0, -1, 1},
      {"keywords are case-sensitive", kRowResolution, "fine", 0, -1, 0, -1, 1},
      {"a number row has no keywords", kRowCopies, "1", 0, -1, 0, -1, -1},
      {"QXSkipBlank choices are offered from the start", kRowSkipBlank, "ON", 1, -1, 0, 0, 1},
      {"Language choices are offered from the start", kRowLanguage, "other", 1, -1, 0, 0, 2},
      {"Postcard is the first of its two choices", kRowPageSize, "Postcard", 0, -1, 0, 0, 20},
      {"only the first Postcard's flag counts", kRowPageSize, "Postcard", 1, 29, 1, -2, -1},
      {"any non-zero check flag checks", kRowMediaType, "Thick", 7, -1, 0, -2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    rc_ = InitialSettings();
    // The flag goes in after the reset and before the call, since the setter reads it when it
    // checks the keyword.
    if (c.offeredChoice >= 0) Row(c.row).bAvailable[c.offeredChoice] = c.flag;
    EXPECT_EQ(SetSelectionParam(c.row, c.text, &rc_, c.check), c.result);
    EXPECT_EQ(Row(c.row).nIndex, c.index);
    // Copies is a number row that starts at 1; trying a keyword on it must not turn the text into
    // a number.
    if (c.row == kRowCopies) {
      EXPECT_EQ(Row(c.row).nValue, 1) << "number untouched";
    }

    if (c.check != 1) continue;
    // The switch setter is the same operation with the check always on.
    rc_ = InitialSettings();
    // The first call has already changed the choice, so the record is reset and the flag set once
    // more before the second setter runs.
    if (c.offeredChoice >= 0) Row(c.row).bAvailable[c.offeredChoice] = c.flag;
    EXPECT_EQ(SetIndicatedCmdParam(c.row, c.text, &rc_), c.result);
    EXPECT_EQ(Row(c.row).nIndex, c.index);
  }
}

TEST_F(SetSelectionParamTest, IndicatedSetterLeavesChoiceOfUnknownTextAsItWas) {
  // Choice 2 is not where the row starts, so a setter that fell back to the first choice or
  // cleared it would be noticed.
  Row(kRowDuplex).nIndex = 2;
  EXPECT_EQ(SetIndicatedCmdParam(kRowDuplex, "Tumble", &rc_), -1);
  EXPECT_EQ(Row(kRowDuplex).nIndex, 2);
}

class SetNumericalParamTest : public SettingsTest {};

// The range applies to the number as read, before it is stored in 16 bits. 4294967301 is 2^32 + 5:
// wrapped to 32 bits it would be 5 and pass, but clamped it is 2147483647 and refused with -3. A
// refused number leaves the old 7 in place. Without the check 65539 is stored as 3.
TEST_F(SetNumericalParamTest, ResultsAndRowEffectsWithRangeMinus10To10) {
  struct Case {
    const char* behaviour;
    const char* text;
    int check;
    int result;
    int value;  // nValue afterwards; the row starts at 7
  };
  const Case cases[] = {
      {"inside the range", "5", 1, 0, 5},
      {"upper bound is accepted", "10", 1, 0, 10},
      {"lower bound is accepted", "-10", 1, 0, -10},
      {"above the range is refused", "11", 1, -3, 7},
      {"below the range is refused", "-11", 1, -3, 7},
      {"any non-zero check flag checks", "11", 2, -3, 7},
      {"leading white space and a plus sign are read", " \t+3", 1, 0, 3},
      {"digits stop at the first other character", "4x2", 1, 0, 4},
      {"no digits read as 0", "abc", 1, 0, 0},
      {"huge number is clamped, not wrapped into range", "4294967301", 1, -3, 7},
      {"huge negative number is clamped", "-4294967301", 1, -3, 7},
      {"unchecked ignores the range", "11", 0, 0, 11},
      {"unchecked keeps the low 16 bits", "65539", 0, 0, 3},
      {"unchecked keeps a negative number", "-5", 0, 0, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    rc_ = InitialSettings();
    ParamItem& row = Row(kRowCopies);
    // The range is set by hand because the row's starting range would refuse nearly every case.
    row.nMin = -10;
    row.nMax = 10;
    row.nValue = 7;
    EXPECT_EQ(SetNumericalParam(kRowCopies, c.text, &rc_, c.check), c.result);
    EXPECT_EQ(row.nValue, c.value);
    EXPECT_EQ(row.nMin, -10);
    EXPECT_EQ(row.nMax, 10);
  }
}

// Tests the values on both sides of the upper limit, the lower limit itself, and numbers too long
// even for 64 bits, which must clamp as well and keep their sign.
TEST_F(SetNumericalParamTest, ReadDecimalClampsToThe32BitRange) {
  EXPECT_EQ(ReadDecimal("2147483647"), INT32_MAX);
  EXPECT_EQ(ReadDecimal("2147483648"), INT32_MAX);
  EXPECT_EQ(ReadDecimal("99999999999999999999999"), INT32_MAX);
  EXPECT_EQ(ReadDecimal("-2147483648"), INT32_MIN);
  EXPECT_EQ(ReadDecimal("-99999999999999999999999"), INT32_MIN);
}

// Until a range is filled in, a checked setter takes nothing but 0. Copies starts at 1, outside
// that range, so the accepted "0" is seen as a real change of the number.
TEST_F(SetNumericalParamTest, StartingRangeAcceptsOnlyZero) {
  EXPECT_EQ(SetNumericalParam(kRowBrightness, "1", &rc_, 1), -3);
  EXPECT_EQ(SetNumericalParam(kRowBrightness, "-1", &rc_, 1), -3);
  EXPECT_EQ(SetNumericalParam(kRowCopies, "0", &rc_, 1), 0);
  EXPECT_EQ(Row(kRowCopies).nValue, 0);
}

// ------------------------------------------------------- value lookups

class GetPjpInnerValueTest : public SettingsTest {};

// The inner value is a number of its own and not the choice's index: Postcard is choice 20 and
// gives 43.
TEST_F(GetPjpInnerValueTest, GivesTheInnerValueOfTheCurrentChoice) {
  struct Case {
    int row;
    const char* keyword;
    int inner;
  };
  const Case cases[] = {
      {kRowPageSize, "A4", 9},          {kRowPageSize, "IndianLegal", 79},
      {kRowMediaType, "BOND", 6},       {kRowMediaType, "Recycled", 5},
      {kRowMonoColor, "Auto", 2},       {kRowMonoColor, "Mono", 0},
      {kRowInputSlot, "MPTray", 258},   {kRowLanguage, "other", 0},
      {8, "Auto", 3},                   {8, "None", 0},  // QXColorMatching
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    // Set without the check, as most keywords are not offered in the initial settings and would be
    // refused.
    ASSERT_EQ(SetSelectionParam(c.row, c.keyword, &rc_, 0), 0);
    EXPECT_EQ(GetPjpInnerValue(c.row, &rc_), c.inner);
  }
}

using GetPjpInnerValueDeathTest = SettingsTest;

// Looking up a row without a current choice is a caller's error and ends the program. EXPECT_DEATH
// runs the call in a child process and looks for the assertion's text on its standard error, so
// the test needs a build in which assert is active. Copies, a number row, has no choice from the
// start and fails the same way.
TEST_F(GetPjpInnerValueDeathTest, RowWithoutCurrentChoiceAsserts) {
  Row(kRowMediaType).nIndex = -1;
  EXPECT_DEATH(GetPjpInnerValue(kRowMediaType, &rc_), "nIndex >= 0");
  EXPECT_DEATH(GetPjpInnerValue(kRowCopies, &rc_), "nIndex >= 0");
}

class GetKeyValueTest : public SettingsTest {};

TEST_F(GetKeyValueTest, GivesTheKeywordOfTheCurrentChoice) {
  ASSERT_EQ(SetSelectionParam(kRowPageSize, "Letter", &rc_, 0), 0);
  EXPECT_STREQ(GetKeyValue("PageSize", &rc_), "Letter");
  EXPECT_STREQ(GetKeyValue("QXSkipBlank", &rc_), "OFF");
}

// Unlike the inner value lookup, a missing choice is an ordinary answer here: the caller gets null
// and has to test for it before using the text.
TEST_F(GetKeyValueTest, GivesNullWhereThereIsNoKeyword) {
  Row(kRowDuplex).nIndex = -1;
  struct Case {
    const char* behaviour;
    const char* key;
  };
  const Case cases[] = {
      {"no row has the key", "Nope"},
      {"keys are case-sensitive", "pagesize"},
      {"a number row has no keyword", "Copies"},
      {"a row without current choice", "QXDuplex"},
      {"empty key", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetKeyValue(c.key, &rc_), nullptr) << c.behaviour;
}

// Language is the last row, at index 21. A search that stopped at the record's count of 1 would
// look at the first row only and give null.
TEST_F(GetKeyValueTest, SearchesAll22RowsWhateverTheRowCount) {
  RcInfo record = InitialSettings();
  record.nParamCount = 1;
  EXPECT_STREQ(GetKeyValue("Language", &record), "us");
}

}  // namespace
