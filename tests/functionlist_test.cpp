// SPDX-License-Identifier: Apache-2.0
// The configuration tool's model: the model name taken from the program name,
// and the choices and ranges the model's function list file offers.
#include "settings/functionlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "settings/paramtable.h"
#include "testutil.h"

using namespace qx::settings;

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

using Rows = ParamTable;

// The offers of every row that differs from `before`, in table order:
// "Key={kw,kw}" lists the offered keywords of a selection row (a keyword that
// stands twice in the row is listed once per offered choice), "Key=min~max"
// gives a number row's range. A row whose current setting moved is marked
// "Key!", since reading the function list must not touch settings.
std::string Changes(const Rows& rows, const Rows& before) {
  // Walks both tables row by row and builds the text from the differences alone, so an empty
  // result means that no setting, offer or range moved.
  std::string text;
  for (int row = 0; row < kParamCount; ++row) {
    const ParamItem& now = rows[row];
    const ParamItem& old = before[row];
    std::string item;
    if (now.nIndex != old.nIndex || now.nValue != old.nValue) item += "!";
    // Compares all kMaxChoices flags, though only the first nItemCount are listed below. A flag
    // set beyond the row's choices therefore still shows, as "Key={}" if nothing else is offered.
    if (!std::equal(now.bAvailable, now.bAvailable + kMaxChoices, old.bAvailable)) {
      std::string offered;
      for (int choice = 0; choice < now.nItemCount; ++choice) {
        // Lists what is offered now, not just what is new: a flag that was already 1 in `before`
        // appears too once another flag of the row differs. A flag with a value other than 1
        // counts as not offered.
        if (now.bAvailable[choice] != 1) continue;
        if (!offered.empty()) offered += ',';
        offered += now.ppValue[choice];
      }
      item += "={" + offered + "}";
    }
    // Both ends are printed even if only one moved, so a row going from 1~10 to 1~50 reads
    // "Key=1~50".
    if (now.nMin != old.nMin || now.nMax != old.nMax) {
      item += "=" + std::to_string(now.nMin) + "~" + std::to_string(now.nMax);
    }
    if (item.empty()) continue;
    if (!text.empty()) text += ' ';
    text += now.pszName + item;
  }
  return text;
}

// Tests start from fresh initial settings and a model of their own. LoadFunctionList() finds its
// file by the model name in rc_, so that name has to be set, by UseModel() or
// SetModelFromProgramName(), before the list is read.
class FunctionListTest : public ::testing::Test {
 protected:
  RcInfo rc_ = InitialSettings();

  // strcpy checks no length: the name must fit szModel with its closing NUL.
  void UseModel() { std::strcpy(rc_.szModel, model_.name().c_str()); }

  // Replaces the model's list with `text` and reads it into rc_. It doesn't reset rc_, so offers
  // from an earlier load would stay; a test that loads repeatedly has to restore the initial
  // settings itself.
  int Load(const std::string& text) {
    qxtest::WriteFile(model_.FuncFile(), text);
    UseModel();
    return LoadFunctionList(&rc_);
  }

  qxtest::ScopedModel model_;
};

TEST_F(FunctionListTest, OffersWhatTheSelectionSectionLists) {
  struct Case {
    const char* behaviour;
    std::string file;
    // Offers come in table order, not file order: a file listing Plain, Thick, Thin is expected as
    // "Plain,Thin,Thick".
    const char* offers;  // Changes() after loading
  };
  // The last case depends on exact lengths. '#' and 1022 x's make 1023 characters, one full part,
  // so the next part starts right at "MediaType" and counts as a line of its own. With one x fewer
  // the 'M' would fall into the comment and "ediaType" would match no key; with one more, the key
  // would read "xMediaType".
  const Case cases[] = {
      {"list and range in the section",
       "[SelectionItem]\nMediaType={Plain,Thick}\nCopies={\"1~999\"}\n",
       "MediaType={Plain,Thick} Copies=1~999"},
      {"empty file", "", ""},
      {"CR LF line ends read as line feeds",
       "[SelectionItem]\r\nMediaType={Plain,Thick}\r\nCopies={\"1~999\"}\r\n",
       "MediaType={Plain,Thick} Copies=1~999"},
      {"blanks and tabs in and around the header and entries",
       "  [ Selection\tItem ]  \n Media Type = { Plain , Thick }\nCopies = { \"1 ~ 999\" }\n",
       "MediaType={Plain,Thick} Copies=1~999"},
      {"header in other letter case", "[selectionitem]\nMediaType={Plain}\n", ""},
      {"header with text after the bracket", "[SelectionItem]x\nMediaType={Plain}\n", ""},
      {"header followed by a '#' remark", "[SelectionItem]#main\nMediaType={Plain}\n", ""},
      {"entries before any header", "MediaType={Plain}\n[SelectionItem]\n", ""},
      {"another section's header closes the section",
       "[SelectionItem]\nMediaType={Plain}\n[Other]\nMediaType={Thick}\nCopies={\"1~9\"}\n",
       "MediaType={Plain}"},
      {"the section opens again",
       "[SelectionItem]\nMediaType={Plain}\n[Other]\n[SelectionItem]\nMediaType={Thick}\n",
       "MediaType={Plain,Thick}"},
      {"'#' first is a comment, also after blanks",
       "[SelectionItem]\n#MediaType={Plain}\n \t# MediaType={Thin}\nMediaType={Thick}\n",
       "MediaType={Thick}"},
      {"'#' later in a line is ordinary text",
       "[SelectionItem]\nMediaType={Plain,#Thick,Thin}\nMediaType#={Glossy}\n",
       "MediaType={Plain,Thin}"},
      {"blanks after commas", "[SelectionItem]\nMediaType={Plain, Thick,\tThin}\n",
       "MediaType={Plain,Thin,Thick}"},
      {"items compare case-sensitively and whole",
       "[SelectionItem]\nMediaType={plain,Thic,Thickk,PLAIN}\n", ""},
      {"display names match nothing",
       "[SelectionItem]\nMediaType={Plain Paper,Envelopes}\nQXDuplex={Off}\n"
       "QXImproveOutput={off,Reduce Paper Curl}\n",
       ""},
      {"keys compare exactly",
       "[SelectionItem]\nmediatype={Plain}\nMedia={Plain}\nCOPIES={\"1~9\"}\n", ""},
      {"line without '='", "[SelectionItem]\nMediaType{Plain}\n", ""},
      {"value without '{'", "[SelectionItem]\nMediaType=Plain\nCopies=\"1~9\"\n", ""},
      {"'{}' offers nothing", "[SelectionItem]\nMediaType={}\n", ""},
      {"list without '}' loses its last item", "[SelectionItem]\nMediaType={Plain,Thick\n",
       "MediaType={Plain}"},
      {"single item without '}'", "[SelectionItem]\nMediaType={Plain\n", ""},
      {"a keyword standing twice marks only the first",
       "[SelectionItem]\nPageSize={Postcard}\n", "PageSize={Postcard}"},
      {"lists accumulate",
       "[SelectionItem]\nMediaType={Plain}\nMediaType={Thick}\nInputSlot={Tray2}\n",
       "MediaType={Plain,Thick} InputSlot={Tray2}"},
      {"larger number first", "[SelectionItem]\nCopies={\"999~1\"}\nBrightness={\"20~-20\"}\n",
       "Copies=1~999 Brightness=-20~20"},
      {"text without digits reads as 0", "[SelectionItem]\nCopies={\"x~5\"}\n", "Copies=0~5"},
      {"last valid range wins",
       "[SelectionItem]\nCopies={\"1~10\"}\nCopies={\"5~50\"}\nCopies={7~70}\n", "Copies=5~50"},
      {"unquoted range is ignored", "[SelectionItem]\nCopies={\"1~10\"}\nCopies={1~999}\n",
       "Copies=1~10"},
      {"range without '~' is ignored", "[SelectionItem]\nCopies={\"1~10\"}\nCopies={\"1-999\"}\n",
       "Copies=1~10"},
      {"range without closing quote is ignored",
       "[SelectionItem]\nCopies={\"1~10\"}\nCopies={\"1~999}\n", "Copies=1~10"},
      {"range without opening quote is ignored",
       "[SelectionItem]\nCopies={\"1~10\"}\nCopies={1~999\"}\n", "Copies=1~10"},
      {"range numbers beyond 16 bits are ignored",
       "[SelectionItem]\nCopies={\"1~10\"}\nCopies={\"1~32768\"}\nCopies={\"-32769~5\"}\n"
       "Copies={\"1~99999999999\"}\n",
       "Copies=1~10"},
      {"the 16-bit extremes are accepted", "[SelectionItem]\nCopies={\"-32768~32767\"}\n",
       "Copies=-32768~32767"},
      {"a list for a number row or a range for a selection row",
       "[SelectionItem]\nCopies={1,2}\nMediaType={\"1~5\"}\n", ""},
      {"a line over 1023 characters is read in parts",
       "[SelectionItem]\n#" + std::string(1022, 'x') + "MediaType={Plain}\n",
       "MediaType={Plain}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Offers accumulate in rc_, so without this reset a case would inherit the flags and ranges of
    // the cases before it. The copy in `before` must be taken after the reset and before the load.
    rc_ = InitialSettings();
    Rows before = rc_.pParams;
    // The status is 0 for every case, malformed entries included: an entry that can't be used is
    // passed over and doesn't fail the load.
    EXPECT_EQ(Load(c.file), 0);
    EXPECT_EQ(Changes(rc_.pParams, before), c.offers);
  }
}

TEST_F(FunctionListTest, DuplicateKeywordMarksOnlyItsFirstChoice) {
  // Both numbers are positions in the page size row and must follow the table if choices are added
  // before them. The ASSERT below stops the test if position 29 no longer carries the keyword.
  constexpr int kPostcard = 20;
  constexpr int kHagaki = 29;  // the same keyword, reachable only by its display name
  ASSERT_STREQ(rc_.pParams[kRowPageSize].ppValue[kHagaki], "Postcard");
  EXPECT_EQ(Load("[SelectionItem]\nPageSize={Postcard}\n"), 0);
  // The flags are checked one by one because Changes() prints only keywords: "PageSize={Postcard}"
  // would look the same whichever of the two choices was marked.
  EXPECT_EQ(rc_.pParams[kRowPageSize].bAvailable[kPostcard], 1);
  EXPECT_EQ(rc_.pParams[kRowPageSize].bAvailable[kHagaki], 0);
}

// QXSkipBlank and Language take their availability from the table alone. Their
// preset flags are cleared first so that a wrongly applied entry would show.
TEST_F(FunctionListTest, PresetRowsIgnoreTheirEntries) {
  for (int row : {static_cast<int>(kRowSkipBlank), static_cast<int>(kRowLanguage)}) {
    std::fill(std::begin(rc_.pParams[row].bAvailable), std::end(rc_.pParams[row].bAvailable), 0);
  }
  // Copied after the flags were cleared, so that the clearing itself doesn't count as a change.
  Rows before = rc_.pParams;
  // Both rows get an entry as a list and one as a range, to cover either way of applying it. The
  // Collate entry stands last to prove that the file was read to its end; without it, a load that
  // read nothing would pass as well.
  EXPECT_EQ(Load("[SelectionItem]\nQXSkipBlank={OFF,ON}\nLanguage={us,canada,other}\n"
                 "QXSkipBlank={\"1~5\"}\nLanguage={\"1~5\"}\nCollate={ON}\n"),
            0);
  EXPECT_EQ(Changes(rc_.pParams, before), "Collate={ON}");
}

TEST_F(FunctionListTest, UnopenableFileIsReported) {
  // Sets the name without writing a list, which is why Load() isn't used here.
  UseModel();  // the model folder exists, its function list does not
  Rows before = rc_.pParams;
  CaptureStderr();
  int status = LoadFunctionList(&rc_);
  const std::string path = model_.FuncFile().string();
  // Two lines are expected for one failure: a fixed message, then the path with the system's text
  // for ENOENT.
  EXPECT_EQ(GetCapturedStderr(),
            "Error: " + path + " :cannot open file !!\nError: " + path + ": No such file or directory\n");
  EXPECT_EQ(status, 1);
  // A failed load must leave the table as it was, not half changed.
  EXPECT_EQ(Changes(rc_.pParams, before), "");
}

TEST_F(FunctionListTest, ProgramNameChoosesTheListThatIsRead) {
  qxtest::WriteFile(model_.FuncFile(), "[SelectionItem]\nQXDuplex={None,DuplexTumble}\n");
  Rows before = rc_.pParams;
  // The name goes in through the program name instead of UseModel(), so the test covers the whole
  // way from "qxprintconf_" plus the model to the list that is opened. It is an ASSERT because a
  // load without the right model would say nothing about the list.
  ASSERT_EQ(SetModelFromProgramName(("/usr/local/bin/qxprintconf_" + model_.name()).c_str(), &rc_), 0);
  EXPECT_EQ(LoadFunctionList(&rc_), 0);
  EXPECT_EQ(Changes(rc_.pParams, before), "QXDuplex={None,DuplexTumble}");
}

TEST_F(FunctionListTest, EmptyModelNameLeavesTheModelPartOfThePathEmpty) {
  // A name that ends with the prefix is accepted with status 0 and sets an empty model; the
  // failure comes only when the list is opened.
  ASSERT_EQ(SetModelFromProgramName("/x/qxprintconf_", &rc_), 0);
  CaptureStderr();
  int status = LoadFunctionList(&rc_);
  // The empty model leaves two slashes side by side, and the message must show them unshortened.
  // The system treats "//" as one slash, so the test needs the root to have no inf/qxfunc of its
  // own.
  const std::string path = qxtest::TestRoot().string() + "//inf/qxfunc";
  EXPECT_EQ(GetCapturedStderr(),
            "Error: " + path + " :cannot open file !!\nError: " + path + ": No such file or directory\n");
  EXPECT_EQ(status, 1);
}

// Has no ScopedModel, as these cases only look at the name stored in rc_ and never open a function
// list.
class ModelNameTest : public ::testing::Test {
 protected:
  RcInfo rc_ = InitialSettings();
};

TEST_F(ModelNameTest, TakesTheTextAfterThePrefix) {
  // The longest name that is accepted; one more 'z' in the cases below makes 32 characters and is
  // refused.
  const std::string name31(31, 'n');
  // The two refusals use different streams: this text is expected on standard output, the one
  // about the length on standard error.
  const std::string noPrinter = "No printer!\n";
  const std::string tooLong =
      "Error: the model name in the program name is longer than 31 characters !!\n";
  struct Case {
    const char* behaviour;
    std::string program;
    int status;
    std::string model;  // szModel afterwards; it held "old" before
    std::string out;
    std::string err;
  };
  // The prefix is searched for in the whole path from the left, and everything after its first
  // occurrence is the model. In "/opt/qxprintconf_a/qxprintconf_b" the directory matches first, so
  // the model becomes "a/qxprintconf_b", slash included.
  const Case cases[] = {
      {"bare name", "qxprintconf_qv7400", 0, "qv7400", "", ""},
      {"directory part", "/usr/local/bin/qxprintconf_qv7400", 0, "qv7400", "", ""},
      {"first occurrence of the prefix, in a directory",
       "/opt/qxprintconf_a/qxprintconf_b", 0, "a/qxprintconf_b", "", ""},
      {"prefix twice in the name", "qxprintconf_qxprintconf_x", 0, "qxprintconf_x", "", ""},
      {"prefix at the end gives an empty model", "/x/qxprintconf_", 0, "", "", ""},
      {"31 characters fit", "/x/qxprintconf_" + name31, 0, name31, "", ""},
      {"32 characters are refused", "/x/qxprintconf_" + name31 + "z", 1, "old", "", tooLong},
      {"no prefix", "/usr/bin/qxprintconf", 1, "old", noPrinter, ""},
      {"prefix in other letter case", "QXPRINTCONF_qv7400", 1, "old", noPrinter, ""},
      {"prefix with another separator", "qxprintconf-qv7400", 1, "old", noPrinter, ""},
      {"empty program name", "", 1, "old", noPrinter, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // The planted "old" tells a refused name, which must leave szModel untouched, from an accepted
    // empty one, which must clear it.
    std::strcpy(rc_.szModel, "old");
    CaptureStdout();
    CaptureStderr();
    int status = SetModelFromProgramName(c.program.c_str(), &rc_);
    // Both captures end before the first EXPECT, since googletest prints failures to standard
    // output and a running capture would swallow them. They must also end before the next case, as
    // a stream can have only one capture at a time.
    std::string err = GetCapturedStderr();
    std::string out = GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(rc_.szModel), c.model);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
