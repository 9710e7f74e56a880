// SPDX-License-Identifier: Apache-2.0
// The configuration tool from outside, as it is installed: run through a link
// named qxprintconf_<model>, comparing standard output, standard error, the
// exit status and the files left in the model folder byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config_tool/qxprintconf.h"
#include "filter_fixture.h"
#include "testutil.h"

using namespace qx::settings;

namespace {

namespace fs = std::filesystem;
using qxtest::RunResult;

// Every key in table order with the value a settings file starts with.
const std::vector<std::pair<std::string, std::string>> kStartValues = {
    {"MediaType", "Plain"},     {"PageSize", "A4"},          {"InputSlot", "AutoSelect"},
    {"QXResolution", "Normal"}, {"Copies", "1"},             {"Collate", "OFF"},
    {"QXReverse", "OFF"},       {"QXMonoColor", "Auto"},     {"QXColorMatching", "Auto"},
    {"QXGray", "OFF"},          {"QXEnhanceBlkPrt", "OFF"},  {"TonerSaveMode", "OFF"},
    {"QXImproveOutput", "OFF"}, {"Brightness", "0"},         {"Contrast", "0"},
    {"RedKey", "0"},            {"GreenKey", "0"},           {"BlueKey", "0"},
    {"Saturation", "0"},        {"QXDuplex", "None"},        {"QXSkipBlank", "OFF"},
    {"Language", "us"}};

// A settings file in the fixed form the tool writes: the header, then every
// key in table order, with `changes` replacing the starting values.
std::string RcText(const std::string& section, std::map<std::string, std::string> changes = {}) {
  std::string text = "[" + section + "]\n";
  for (const auto& [key, value] : kStartValues) {
    auto change = changes.find(key);
    text += key + "=" + (change == changes.end() ? value : change->second) + "\n";
    if (change != changes.end()) changes.erase(change);
  }
  if (!changes.empty()) ADD_FAILURE() << "no row named " << changes.begin()->first;
  return text;
}

// The model offers only these choices and ranges; everything else is refused
// under the command line's checks.
constexpr char kFuncList[] =
    "# small test model\n"
    "[SelectionItem]\n"
    "MediaType={Plain,Thin,Thick}\n"
    "PageSize={A4,Letter,A5,Postcard}\n"
    "QXResolution={Normal}\n"
    "Copies={\"1~99\"}\n"
    "Brightness={\"-20~20\"}\n"
    "QXDuplex={None,DuplexTumble}\n";

// The option rows of the listing, which names every choice of every row
// whether or not the model offers it.
constexpr char kListingRows[] = R"( -md    : MediaType
   Plain     : Plain Paper
   Thin      : Thin Paper
   Thick     : Thick Paper
   Thicker   : Thicker Paper
   BOND      : Bond Paper
   Recycled  : Recycled Paper
   Env       : Envelopes
   EnvThin   : Env.Thin
   EnvThick  : Env.Thick
   PostCard  : PostCard
   Label     : Label
   Glossy    : Glossy Paper
   Inkjet    : Inkjet Paper
 -pt    : PageSize
   A4        : A4
   QxA4_B    : A4 (Borderless)
   Letter    : Letter
   QxLetter_B : US Letter (Borderless)
   Legal     : Legal
   Executive : Executive
   A5        : A5
   A6        : A6
   QxA6_B    : A6 (Borderless)
   ISOB5     : ISO B5
   JISB5     : JIS B5
   JISB6     : JIS B6
   QxPostC4x6_S : 4 x 6 in
   QxPostC4x6_B : 4 x 6 (Borderless)
   QxIndexC5x8_S : 5 x 8 in
   QxIndexC5x8_B : 5 x 8 in (Borderless)
   QxPhotoL_S : 3.5 x 5 in
   QxPhotoL_B : 3.5 x 5 in (Borderless)
   QxPhoto2L_S : 5 x 7 in
   QxPhoto2L_B : 5 x 7 in (Borderless)
   Postcard  : Postcard 1
   QxHagaki_B : Postcard 1 (Borderless)
   DoublePostcardRotated : Postcard 2 (Double)
   EnvDL     : DL
   EnvC5     : C5
   Env10     : Com-10
   EnvMonarch : Monarch
   Qx3x5     : 3 x 5
   FanFoldGermanLegal : Folio
   Postcard  : Hagaki
   EnvYou4   : Envelope #4
   EnvChou3  : Envelope MAX
   EnvChou4  : N4 Envelope
   EnvYou2   : Y2 Envelope
   210x270mm : 270mm Paper
   195x270mm : 16K(195x270mm)
   MexicanLegal : Mexico Legal
   IndianLegal : India Legal
 -inslot : InputSlot
   AutoSelect : Auto Select
   Tray1     : Tray 1
   Tray2     : Tray 2
   MPTray    : MP Tray
   Manual    : Manual
 -reso  : QXResolution
   Draft     : Draft
   Normal    : Normal
   Fine      : Fine
 -copies : Copies
   numerical value
 -collate : Collate
   OFF       : OFF
   ON        : ON
 -rev   : QXReverse
   OFF       : OFF
   ON        : ON
 -corm  : QXMonoColor
   Auto      : Auto
   FullColor : FullColor
   Mono      : Mono
 -cm    : QXColorMatching
   Auto      : Auto
   Normal    : Normal
   Vivid     : Vivid
   None      : None
 -gray  : QXGray
   OFF       : OFF
   ON        : ON
 -bp    : QXEnhanceBlkPrt
   OFF       : OFF
   ON        : ON
 -ts    : TonerSaveMode
   OFF       : OFF
   ON        : ON
 -improve : QXImproveOutput
   OFF       : off
   QXLessPaperCurl : Reduce Paper Curl
   QXFixIntensity : Improve Toner Fixing
 -brit  : Brightness
   numerical value
 -cont  : Contrast
   numerical value
 -red   : RedKey
   numerical value
 -green : GreenKey
   numerical value
 -blue  : BlueKey
   numerical value
 -satu  : Saturation
   numerical value
 -duplex : QXDuplex
   None      : Off
   DuplexTumble : Shot-edged binding
   DuplexNoTumble : Long-edged binding
 -sb    : QXSkipBlank
   OFF       : OFF
   ON        : ON
)";
constexpr char kListingTrailer[] = " -rcfile \n The rc file full path\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Names, kinds, modes and bytes of the entries of a folder, to show that a run
// changed nothing and left nothing behind.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string state = "mode " + std::to_string(static_cast<int>(entry.status().permissions()));
    state += entry.is_directory() ? " folder" : " file " + qxtest::ReadFile(entry.path());
    entries[entry.path().filename().string()] = state;
  }
  return entries;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// "<base>/ddd.../fff..." of exactly `length` characters, its folders created.
fs::path PathOfLength(const fs::path& base, std::size_t length) {
  std::string path = base.string();
  while (length - path.size() > 201) path += "/" + std::string(199, 'd');
  path += "/" + std::string(length - path.size() - 1, 'f');
  fs::create_directories(fs::path(path).parent_path());
  return path;
}

// Removes a folder made by a test when the test ends.
struct RemoveAtEnd {
  fs::path path;
  ~RemoveAtEnd() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

class QxPrintConfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset(kFuncList, RcText("{model}"));
    tool_ = model_.ToolLink(bin_.path());
  }

  // Puts the model folder in the state given; nullopt leaves the file out.
  void Reset(const std::optional<std::string>& funcList, const std::optional<std::string>& rc) {
    for (const auto& entry : fs::directory_iterator(model_.inf())) fs::remove_all(entry.path());
    if (funcList) qxtest::WriteFile(model_.FuncFile(), Expand(*funcList));
    if (rc) qxtest::WriteFile(model_.RcFile(), Expand(*rc));
  }

  // Fills in the paths and names of this test's model.
  std::string Expand(std::string text) const {
    text = Replace(text, "{rc}", model_.RcFile().string());
    text = Replace(text, "{func}", model_.FuncFile().string());
    text = Replace(text, "{work}", work_.path().string());
    return Replace(text, "{model}", model_.name());
  }

  RunResult RunTool(const std::vector<std::string>& args) const {
    return RunAs(tool_.string(), args);
  }
  RunResult RunAs(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{program};
    for (const auto& arg : args) argv.push_back(Expand(arg));
    return qxtest::Run(argv);
  }
  // Runs the tool after shell commands that change the process it runs in.
  RunResult RunToolAfter(const std::string& shellSetup, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"/bin/sh", "-c", shellSetup + "; exec \"$0\" \"$@\"",
                                  tool_.string()};
    for (const auto& arg : args) argv.push_back(Expand(arg));
    return qxtest::Run(argv);
  }

  std::string Rc() const { return qxtest::ReadFile(model_.RcFile()); }

  std::string ListingHeader(const std::string& section) const {
    std::string inf = qxtest::TestRoot().string() + "/" + section + "/inf/qx" + section;
    return "function list : " + inf + "func\n" + "resource file : " + inf + "rc\n" + "\n" +
           "Usage on " + section + ":\n" + tool_.string() + " <[option command] [setting]>...\n";
  }

  qxtest::ScopedModel model_;
  qxtest::TempDir bin_;   // holds the link to the tool
  qxtest::TempDir work_;  // settings files named with "-rcfile"
  fs::path tool_;
};

// The two lines of a file that cannot be opened: the message, then the
// system's reason.
std::string CannotOpen(const std::string& path, const std::string& reason) {
  return "Error: " + path + " :cannot open file !!\nError: " + path + ": " + reason + "\n";
}
constexpr char kNoFile[] = "No such file or directory";

void ExpectCleanSuccess(const RunResult& result) {
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST_F(QxPrintConfTest, ListingShowsEveryChoiceWhateverTheModelOffers) {
  for (const char* funcList : {kFuncList, "[SelectionItem]\n"}) {
    SCOPED_TRACE(funcList);
    Reset(funcList, RcText("{model}"));
    auto before = Snapshot(model_.inf());
    RunResult result = RunTool({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, ListingHeader(model_.name()) + kListingRows + kListingTrailer);
    EXPECT_EQ(Snapshot(model_.inf()), before);
  }
}

// --help needs no model files and says which settings this print path applies.
TEST_F(QxPrintConfTest, HelpSaysWhichSettingsThisPrintPathApplies) {
  Reset(std::nullopt, std::nullopt);
  RunResult result = RunTool({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.rfind("Usage: qxprintconf_" + model_.name() + " [-rcfile FILE] [OPTION SETTING]...\n", 0), 0u)
      << result.out;
  const std::string applied =
      "Settings this print path applies to every job:\n"
      "  -md       MediaType\n  -pt       PageSize\n  -inslot   InputSlot\n  -reso     QXResolution\n"
      "  -copies   Copies\n  -collate  Collate\n  -corm     QXMonoColor\n  -duplex   QXDuplex\n"
      "  -sb       QXSkipBlank\n"
      "Settings stored for programs that render the pages (they change nothing here):\n"
      "  -rev      QXReverse\n  -cm       QXColorMatching\n  -gray     QXGray\n  -bp       QXEnhanceBlkPrt\n"
      "  -ts       TonerSaveMode\n  -improve  QXImproveOutput\n  -brit     Brightness\n"
      "  -cont     Contrast\n  -red      RedKey\n  -green    GreenKey\n  -blue     BlueKey\n"
      "  -satu     Saturation\n";
  EXPECT_NE(result.out.find(applied), std::string::npos) << result.out;
}

// --show: every row's value, what this model offers and whether the print
// path applies it, for the model's file or the one -rcfile names; it
// changes nothing.
TEST_F(QxPrintConfTest, ShowListsEveryValueWhatTheModelOffersAndWhetherItApplies) {
  Reset(kFuncList, RcText("{model}", {{"Copies", "3"}, {"QXReverse", "ON"}, {"PageSize", "Letter"}}));
  qxtest::WriteFile(work_.path() / "other", Expand(RcText("{model}", {{"Copies", "7"}})));
  const std::string rows[] = {
      "-md       MediaType        Plain           applies      Plain Thin Thick\n",
      "-pt       PageSize         Letter          applies      A4 Letter A5 Postcard\n",
      "-reso     QXResolution     Normal          applies      Normal\n",
      "-rev      QXReverse        ON              stores only  (none)\n",
      "-brit     Brightness       0               stores only  -20 to 20\n",
      "-sb       QXSkipBlank      OFF             applies      OFF ON\n",
      "-         Language         us              stores only  us canada other\n",
  };
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string copies;
  };
  const Case cases[] = {
      {{"--show"}, "{rc}", "-copies   Copies           3               applies      1 to 99\n"},
      {{"--show", "-rcfile", "{work}/other"}, "{work}/other",
       "-copies   Copies           7               applies      1 to 99\n"},
  };
  auto before = Snapshot(model_.inf());
  for (const Case& c : cases) {
    RunResult result = RunTool(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Settings of " + model_.name() + " in " + Expand(c.file) + ":\n", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find(c.copies), std::string::npos) << result.out;
    if (c.args.size() > 1) continue;
    for (const std::string& row : rows) EXPECT_NE(result.out.find(row), std::string::npos) << row << result.out;
  }
  EXPECT_EQ(Snapshot(model_.inf()), before);

  RunResult extra = RunTool({"--show", "-md", "Thin"});
  EXPECT_EQ(extra.status, 2);
  EXPECT_EQ(extra.err, "Error: invalid option !!\n");
  EXPECT_EQ(Snapshot(model_.inf()), before);
}

// The section name read from the settings file, not the program name, names
// the model from then on: in the listing and in the rewritten header.
TEST_F(QxPrintConfTest, SectionNameOfTheSettingsFileIsTheModelShownAndWritten) {
  Reset(kFuncList, "[ Other Name ]\n");
  RunResult listing = RunTool({});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.out.substr(0, ListingHeader("OtherName").size()), ListingHeader("OtherName"));

  ExpectCleanSuccess(RunTool({"-md", "Thick"}));
  EXPECT_EQ(Rc(), RcText("OtherName", {{"MediaType", "Thick"}}));
}

TEST_F(QxPrintConfTest, PairsAreAppliedAndTheFileRewritten) {
  const std::map<std::string, std::string> start = {
      {"Copies", "3"}, {"Brightness", "7"}, {"Contrast", "4"}};
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
    std::map<std::string, std::string> changes;
  };
  const Case cases[] = {
      {"one selection", {"-md", "Thick"}, {{"MediaType", "Thick"}}},
      {"a later pair for the same option wins", {"-md", "Thin", "-md", "Thick"}, {{"MediaType", "Thick"}}},
      {"several rows at once",
       {"-pt", "Letter", "-copies", "99", "-duplex", "DuplexTumble", "-reso", "Normal"},
       {{"PageSize", "Letter"}, {"Copies", "99"}, {"QXDuplex", "DuplexTumble"}}},
      {"lowest number of the range", {"-copies", "1"}, {{"Copies", "1"}}},
      {"bottom of a negative range", {"-brit", "-20"}, {{"Brightness", "-20"}}},
      {"top of a range", {"-brit", "20"}, {{"Brightness", "20"}}},
      {"a plus sign", {"-brit", "+3"}, {{"Brightness", "3"}}},
      {"a number is read up to trailing text", {"-brit", "5abc"}, {{"Brightness", "5"}}},
      {"text without digits reads as 0", {"-brit", "abc"}, {{"Brightness", "0"}}},
      {"a row without a range accepts 0", {"-cont", "0"}, {{"Contrast", "0"}}},
      {"blank skipping needs no function list entry", {"-sb", "ON"}, {{"QXSkipBlank", "ON"}}},
      {"Postcard is a page size keyword", {"-pt", "Postcard"}, {{"PageSize", "Postcard"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Reset(kFuncList, RcText("{model}", start));
    ExpectCleanSuccess(RunTool(c.args));
    auto expected = start;
    for (const auto& [key, value] : c.changes) expected[key] = value;
    EXPECT_EQ(Rc(), RcText(model_.name(), expected));
    EXPECT_EQ(Snapshot(model_.inf()).size(), 2u) << "only the function list and settings file";
  }
}

// Every failure of the run: its status and message, and the model folder left
// exactly as it was.
TEST_F(QxPrintConfTest, FailuresReportAndLeaveTheFilesAlone) {
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::optional<std::string> rc = RcText("{model}");
    std::optional<std::string> funcList = kFuncList;
  };
  const std::string badHeader = "Error: invalid printer name at rc-file !!\n";
  const std::string invalidOption = "Error: invalid option !!\n";
  const Case cases[] = {
      // Both files are read before the arguments are looked at.
      {"no function list, no arguments", {}, 1, CannotOpen("{func}", kNoFile), RcText("{model}"),
       std::nullopt},
      {"no function list, a pair", {"-md", "Thick"}, 1, CannotOpen("{func}", kNoFile), RcText("{model}"),
       std::nullopt},
      {"no function list, odd arguments", {"-md"}, 1, CannotOpen("{func}", kNoFile), RcText("{model}"),
       std::nullopt},
      {"no settings file: no listing", {}, 1, CannotOpen("{rc}", kNoFile), std::nullopt},
      {"no settings file, one argument", {"-md"}, 1, CannotOpen("{rc}", kNoFile), std::nullopt},
      {"no settings file, a pair", {"-md", "Thick"}, 1, CannotOpen("{rc}", kNoFile), std::nullopt},
      {"-rcfile that cannot be opened with odd arguments", {"-rcfile", "{work}/missing", "-md"}, 1,
       CannotOpen("{work}/missing", kNoFile)},
      {"-rcfile in a missing folder", {"-rcfile", "{work}/no/such/qxrc", "-md", "Thick"}, 1,
       CannotOpen("{work}/no/such/qxrc", kNoFile)},

      {"one argument", {"-md"}, 2, invalidOption},
      {"one argument, even -rcfile", {"-rcfile"}, 2, invalidOption},
      {"three arguments", {"-md", "Thick", "-pt"}, 2, invalidOption},
      {"an option that names no row", {"-xx", "Thick"}, 2, "Error: -xx Thick :invalid option !!\n"},
      {"options are case-sensitive", {"-MD", "Thick"}, 2, "Error: -MD Thick :invalid option !!\n"},
      {"Language has no option", {"Language", "us"}, 2, "Error: Language us :invalid option !!\n"},
      {"a setting that is no keyword", {"-md", "Paper"}, 2, "Error: -md Paper :invalid option !!\n"},
      {"keywords are case-sensitive", {"-md", "thick"}, 2, "Error: -md thick :invalid option !!\n"},
      {"a display name is no keyword", {"-md", "Thick Paper"}, 2,
       "Error: -md Thick Paper :invalid option !!\n"},
      {"-rcfile as a setting", {"-md", "-rcfile"}, 2, "Error: -md -rcfile :invalid option !!\n"},
      {"an empty setting", {"-md", ""}, 2, "Error: -md  :invalid option !!\n"},
      // Control characters are shown as escapes: one message, one line.
      {"a setting with a line feed", {"-md", "Thick\nError: forged"}, 2,
       "Error: -md Thick\\nError: forged :invalid option !!\n"},
      {"a setting with a terminal escape", {"-md", "\x1b[2J\x7f\t"}, 2,
       "Error: -md \\x1b[2J\\x7f\\t :invalid option !!\n"},

      {"a setting before the header, listing", {}, 5, badHeader, "MediaType=Thick\n[{model}]\n"},
      {"a second header, even the same", {"-md", "Thick"}, 5, badHeader, "[{model}]\n[{model}]\n"},
      {"a header of only '['", {"-md", "Thick"}, 5, badHeader, "[\n"},
      {"a section name of 32 characters", {"-md", "Thick"}, 5, badHeader,
       "[" + std::string(32, 'n') + "]\n"},

      {"a keyword the model does not offer", {"-md", "Inkjet"}, 11,
       "Error: -md Inkjet :prohibited item is selected !!\n"},
      {"a row the function list does not name", {"-inslot", "Tray1"}, 11,
       "Error: -inslot Tray1 :prohibited item is selected !!\n"},

      {"below the range", {"-copies", "0"}, 12, "Error: -copies 0 :out of setting range !!\n"},
      {"above the range", {"-copies", "100"}, 12, "Error: -copies 100 :out of setting range !!\n"},
      {"below a negative range", {"-brit", "-21"}, 12, "Error: -brit -21 :out of setting range !!\n"},
      {"text without digits is 0, out of range", {"-copies", "abc"}, 12,
       "Error: -copies abc :out of setting range !!\n"},
      {"a row without a range refuses 1", {"-cont", "1"}, 12, "Error: -cont 1 :out of setting range !!\n"},

      {"a failing pair after good ones", {"-md", "Thick", "-copies", "5", "-reso", "Fine"}, 11,
       "Error: -reso Fine :prohibited item is selected !!\n"},
      {"an unknown option after good ones", {"-md", "Thick", "-sb", "ON", "-xx", "1"}, 2,
       "Error: -xx 1 :invalid option !!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Reset(c.funcList, c.rc);
    auto inf = Snapshot(model_.inf());
    auto work = Snapshot(work_.path());
    RunResult result = RunTool(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Expand(c.err));
    EXPECT_EQ(Snapshot(model_.inf()), inf);
    EXPECT_EQ(Snapshot(work_.path()), work);
  }
}

// What the function list file offers, seen through the checks of the command
// line: 0 offered, 11 not offered, 12 outside the range. How the file is read
// is the function list's own test's (functionlist_test); here one case of
// each outcome.
TEST_F(QxPrintConfTest, FunctionListDecidesWhatTheCommandLineMaySet) {
  struct Case {
    const char* behaviour;
    std::string funcList;
    std::string option;
    std::string setting;
    int status;
  };
  const Case cases[] = {
      {"a listed keyword", "[SelectionItem]\nMediaType={Plain,Thick}\n", "-md", "Thick", 0},
      {"a keyword the list leaves out", "[SelectionItem]\nMediaType={Plain,Thick}\n", "-md", "Thin", 11},
      {"a number in the range", "[SelectionItem]\nCopies={\"9~2\"}\n", "-copies", "9", 0},
      {"a number beyond the range", "[SelectionItem]\nCopies={\"9~2\"}\n", "-copies", "10", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Reset(c.funcList, RcText("{model}"));
    RunResult result = RunTool({c.option, c.setting});
    EXPECT_EQ(result.status, c.status);
    std::string pair = c.option + " " + c.setting;
    const std::map<int, std::string> messages = {
        {0, ""},
        {11, "Error: " + pair + " :prohibited item is selected !!\n"},
        {12, "Error: " + pair + " :out of setting range !!\n"}};
    EXPECT_EQ(result.err, messages.at(c.status));
  }
}

// A "-rcfile" pair alone rewrites the named file in the fixed form: comments,
// blanks and unknown keys dropped, keys in table order, rows without a valid
// line at their starting values.
TEST_F(QxPrintConfTest, RcFilePairAloneRewritesTheFileInFixedForm) {
  struct Case {
    const char* behaviour;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"a hand-written file",
       "# written by hand\n"
       "\n"
       "  [ Other Name ] trailing text\n"
       "Language = canada\n"
       "Copies=12abc\n"
       "MediaType = thick\n"
       "Unknown=1\n"
       "PageSize=Letter\n"
       "PageSize=A5\n"
       "QXDuplex\n"
       "   # Brightness=9\n"
       "Brightness=-5\n",
       RcText("OtherName", {{"Language", "canada"}, {"Copies", "12"}, {"PageSize", "A5"},
                            {"Brightness", "-5"}})},
      {"a file without a header takes the model name", "# nothing but a comment\n",
       RcText("{model}")},
      {"a file in fixed form stays as it is", RcText("Kept", {{"InputSlot", "Tray2"}}),
       RcText("Kept", {{"InputSlot", "Tray2"}})},
  };
  const fs::path other = work_.path() / "settings";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    qxtest::WriteFile(other, c.input);
    std::string rcBefore = Rc();
    ExpectCleanSuccess(RunTool({"-rcfile", other.string()}));
    EXPECT_EQ(qxtest::ReadFile(other), Expand(c.output));
    EXPECT_EQ(Rc(), rcBefore);
  }
}

// The last "-rcfile" pair names the file loaded and rewritten, wherever it
// stands; the model's own settings file is not touched.
TEST_F(QxPrintConfTest, RcFilePairMayStandAnywhere) {
  const std::string start = RcText("Other", {{"Language", "other"}});
  const std::string changed = RcText("Other", {{"Language", "other"}, {"MediaType", "Thick"}, {"Copies", "5"}});
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"first", {"-rcfile", "{work}/b", "-md", "Thick", "-copies", "5"}},
      {"between", {"-md", "Thick", "-rcfile", "{work}/b", "-copies", "5"}},
      {"last", {"-md", "Thick", "-copies", "5", "-rcfile", "{work}/b"}},
      {"a later one replaces an earlier one", {"-rcfile", "{work}/a", "-md", "Thick", "-rcfile", "{work}/b", "-copies", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    qxtest::WriteFile(work_.path() / "a", start);
    qxtest::WriteFile(work_.path() / "b", start);
    std::string rcBefore = Rc();
    ExpectCleanSuccess(RunTool(c.args));
    EXPECT_EQ(qxtest::ReadFile(work_.path() / "b"), changed);
    EXPECT_EQ(qxtest::ReadFile(work_.path() / "a"), start);
    EXPECT_EQ(Rc(), rcBefore);
  }
}

// A path without a folder names a file in the current folder, where the new
// file is made too.
TEST_F(QxPrintConfTest, RcFileInTheCurrentFolder) {
  qxtest::WriteFile(work_.path() / "settings", RcText("Here"));
  ExpectCleanSuccess(RunToolAfter("cd '" + work_.path().string() + "'",
                                  {"-rcfile", "settings", "-md", "Thick"}));
  EXPECT_EQ(qxtest::ReadFile(work_.path() / "settings"), RcText("Here", {{"MediaType", "Thick"}}));
  EXPECT_EQ(Snapshot(work_.path()).size(), 1u) << "nothing left beside the settings file";
}

// Two "-rcfile" pairs in a row: the second path is the one loaded, and the
// second pair is then taken as an option pair, which names no row.
TEST_F(QxPrintConfTest, TwoRcFilePairsInARow) {
  struct Case {
    const char* behaviour;
    bool firstExists;
    bool secondExists;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"both exist", true, true, 2, "Error: -rcfile {work}/b :invalid option !!\n"},
      {"the second is loaded", true, false, 1, CannotOpen("{work}/b", kNoFile)},
      {"the first is never loaded", false, true, 2, "Error: -rcfile {work}/b :invalid option !!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove(entry.path());
    if (c.firstExists) qxtest::WriteFile(work_.path() / "a", RcText("A"));
    if (c.secondExists) qxtest::WriteFile(work_.path() / "b", RcText("B"));
    auto before = Snapshot(work_.path());
    RunResult result = RunTool({"-rcfile", "{work}/a", "-rcfile", "{work}/b"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, Expand(c.err));
    EXPECT_EQ(Snapshot(work_.path()), before);
  }
}

// The rewrite replaces the file as a whole: the new file keeps the old one's
// mode whatever the umask, except that others may never write it, and nothing
// else is left behind.
TEST_F(QxPrintConfTest, RewrittenFileKeepsItsModeWithoutOthersWriteUnderAnyUmask) {
  const std::pair<mode_t, mode_t> modes[] = {{0600, 0600}, {0644, 0644}, {0640, 0640}, {0666, 0664}};
  for (const auto& [oldMode, newMode] : modes) {
    for (const char* umask : {"0", "077", "027"}) {
      SCOPED_TRACE(std::to_string(oldMode) + " under umask " + umask);
      Reset(kFuncList, RcText("{model}"));
      ::chmod(model_.RcFile().c_str(), oldMode);
      ExpectCleanSuccess(RunToolAfter(std::string("umask ") + umask, {"-md", "Thin"}));
      EXPECT_EQ(ModeOf(model_.RcFile()), newMode);
      EXPECT_EQ(Rc(), RcText(model_.name(), {{"MediaType", "Thin"}}));
      auto entries = Snapshot(model_.inf());
      EXPECT_EQ(entries.size(), 2u);
      EXPECT_TRUE(entries.count(model_.RcFile().filename().string()));
    }
  }
}

// A settings file saved with CR LF line ends keeps the administrator's values:
// the run changes only what it is told to, and writes lines ending in a line
// feed alone.
TEST_F(QxPrintConfTest, SettingsFileWithCrLfLineEndsKeepsItsValues) {
  const std::map<std::string, std::string> kept = {
      {"MediaType", "Thick"}, {"PageSize", "Letter"}, {"Copies", "3"}, {"QXDuplex", "DuplexTumble"}};
  std::string crlf = Replace(Expand(RcText("{model}", kept)), "\n", "\r\n");
  Reset(kFuncList, crlf);
  RunResult show = RunTool({"--show"});
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("-pt       PageSize         Letter "), std::string::npos) << show.out;

  ExpectCleanSuccess(RunTool({"-brit", "5"}));
  auto changed = kept;
  changed["Brightness"] = "5";
  EXPECT_EQ(Rc(), RcText(model_.name(), changed));
}

// A settings file that is a symbolic link: the file it points to gets the new
// settings, from its own folder, and the link stays a link; nothing is left
// beside the link or the target.
TEST_F(QxPrintConfTest, LinkedSettingsFileHasItsTargetReplaced) {
  const fs::path real = work_.path() / "real" / "settings";
  struct Case {
    const char* behaviour;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, what it points to
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the model's settings file links to a file elsewhere", {{model_.RcFile(), real}}, {"-md", "Thick"}},
      {"a link relative to its own folder", {{work_.path() / "link", "real/settings"}},
       {"-rcfile", "{work}/link", "-md", "Thick"}},
      {"a link to a link",
       {{work_.path() / "first", "second"}, {work_.path() / "second", real}},
       {"-md", "Thick", "-rcfile", "{work}/first"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Reset(kFuncList, std::nullopt);
    for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove_all(entry.path());
    fs::create_directories(real.parent_path());
    qxtest::WriteFile(real, RcText("Linked", {{"Copies", "4"}}));
    for (const auto& [link, target] : c.links) fs::create_symlink(target, link);
    auto names = [](const fs::path& dir) {
      std::vector<std::string> found;
      for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
      std::sort(found.begin(), found.end());
      return found;
    };
    const auto infNames = names(model_.inf()), workNames = names(work_.path());

    ExpectCleanSuccess(RunTool(c.args));
    EXPECT_EQ(qxtest::ReadFile(real), RcText("Linked", {{"Copies", "4"}, {"MediaType", "Thick"}}));
    for (const auto& [link, target] : c.links) {
      ASSERT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), target);
    }
    EXPECT_EQ(names(model_.inf()), infNames);
    EXPECT_EQ(names(work_.path()), workNames);
    EXPECT_EQ(names(real.parent_path()), std::vector<std::string>{"settings"});
  }
}

// The replaced file keeps its owner and group. A run that may not give them
// to the new file (not root, the file someone else's) leaves the old file as
// it was and says why, rather than hand the settings to another owner.
TEST(QxPrintConfOwnerTest, ReplacedFileKeepsItsOwnerOrStaysAsItWas) {
  QX_SKIP_IF_MISSING(::geteuid() == 0 ? "" : "not root: no file of another owner can be made");
  constexpr uid_t kOther = 65534;  // the user that filtertest::Child runs as
  qxtest::SharedInstall install;
  qxtest::ScopedModel model(install.Root());
  qxtest::WriteFile(model.FuncFile(), kFuncList);
  const fs::path tool = install.Bin("qxprintconf_" + model.name());
  fs::create_symlink(install.Bin("qxprintconf"), tool);
  const fs::path folder = install.path() / "settings";
  const fs::path rc = folder / "qxrc";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
  qxtest::LetEveryoneRead(install.path());
  struct Case {
    const char* behaviour;
    uid_t owner;  // and group
    mode_t mode;
    bool runAsOther;
    int status;
    std::string err;
    std::string rc;
  };
  const std::string start = RcText("Owned");
  const std::string changed = RcText("Owned", {{"MediaType", "Thick"}});
  const Case cases[] = {
      {"root's run keeps another user's file his", kOther, 0640, false, 0, "", changed},
      {"a run that cannot give the owner back leaves the file", 0, 0644, true, 1,
       CannotOpen(rc, "Operation not permitted"), start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    qxtest::WriteFile(rc, start);
    ASSERT_EQ(::chown(rc.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(rc.c_str(), c.mode), 0);
    filtertest::ChildOptions options{install.Env()};
    options.withoutRoot = c.runAsOther;
    filtertest::Child run({tool, "-rcfile", rc, "-md", "Thick"}, options);
    run.CloseInput();
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.status(), c.status);
    EXPECT_EQ(run.err(), c.err);
    EXPECT_EQ(qxtest::ReadFile(rc), c.rc);
    struct stat info {};
    ASSERT_EQ(::stat(rc.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.owner);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "nothing left beside the file";
  }
}

// A backup left by an older tool does not disturb a run, and the run neither
// uses it nor makes one of its own.
TEST_F(QxPrintConfTest, StaleBackupFromAnOlderRunIsLeftAlone) {
  const fs::path stale = model_.RcFile().string() + ".old";
  qxtest::WriteFile(stale, "[stale]\nMediaType=Glossy\n");
  ExpectCleanSuccess(RunTool({"-md", "Thick"}));
  EXPECT_EQ(Rc(), RcText(model_.name(), {{"MediaType", "Thick"}}));
  EXPECT_EQ(qxtest::ReadFile(stale), "[stale]\nMediaType=Glossy\n");
  EXPECT_EQ(Snapshot(model_.inf()).size(), 3u);
}

// When the new file cannot be made, written or put in place, the settings file
// keeps its bytes and mode and no new file is left behind.
TEST_F(QxPrintConfTest, FailedRewriteLeavesTheOldFile) {
  const std::string longName = std::string(250, 'r');  // leaves no room for a suffix
  struct Case {
    const char* behaviour;
    std::string shellSetup;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // The tool must see the failed write, not die of the signal.
      {"the write fails", "trap '' XFSZ; ulimit -f 0", {"-md", "Thick"},
       CannotOpen("{rc}", "File too large")},
      {"the new file cannot be created", ":", {"-rcfile", "{work}/" + longName, "-md", "Thick"},
       CannotOpen("{work}/" + longName, "File name too long")},
      {"a folder is no settings file", ":", {"-rcfile", "{work}/folder", "-md", "Thick"},
       CannotOpen("{work}/folder", "Is a directory")},
  };
  qxtest::WriteFile(work_.path() / longName, RcText("Long"));
  fs::create_directory(work_.path() / "folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto inf = Snapshot(model_.inf());
    auto work = Snapshot(work_.path());
    RunResult result = RunToolAfter(c.shellSetup, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Expand(c.err));
    EXPECT_EQ(Snapshot(model_.inf()), inf);
    EXPECT_EQ(Snapshot(work_.path()), work);
  }
}

// The names in `dir`, with each one's kind, read without opening anything.
std::map<std::string, fs::file_type> Kinds(const fs::path& dir) {
  std::map<std::string, fs::file_type> kinds;
  for (const auto& entry : fs::directory_iterator(dir)) {
    kinds[entry.path().filename().string()] = entry.symlink_status().type();
  }
  return kinds;
}

// A FIFO or a device where a file the tool reads should be is refused at
// once, as a file that cannot be opened: a FIFO would keep the tool waiting
// for a writer for ever. The run is bounded, so that such a wait fails here.
TEST_F(QxPrintConfTest, SettingsFileThatIsNotARegularFileIsRefusedAtOnce) {
  enum class Kind { Fifo, Device };
  struct Case {
    const char* behaviour;
    std::string file;  // what is replaced
    Kind kind;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a FIFO for the settings file, a pair", "{rc}", Kind::Fifo, {"-md", "Thick"}},
      {"a FIFO for the settings file, the listing", "{rc}", Kind::Fifo, {}},
      {"a FIFO for the settings file, --show", "{rc}", Kind::Fifo, {"--show"}},
      {"a FIFO named with -rcfile", "{work}/fifo", Kind::Fifo, {"-rcfile", "{work}/fifo", "-md", "Thick"}},
      {"a FIFO for the function list", "{func}", Kind::Fifo, {"-md", "Thick"}},
      {"a device for the settings file", "{rc}", Kind::Device, {"-md", "Thick"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Reset(kFuncList, RcText("{model}"));
    const fs::path file = Expand(c.file);
    fs::remove(file);
    if (c.kind == Kind::Fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
    } else if (::mknod(file.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
      // A device of its own (the null device's numbers), never a link to
      // /dev/null: a tool that took it for a settings file would replace
      // what the link leads to. Only root may make one.
      std::printf("skipped (%s): %s\n", c.behaviour, std::strerror(errno));
      continue;
    }
    const auto inf = Kinds(model_.inf());
    const auto work = Kinds(work_.path());
    std::vector<std::string> argv{tool_.string()};
    for (const auto& arg : c.args) argv.push_back(Expand(arg));
    qxtest::RunOptions bounded;
    bounded.timeout = std::chrono::seconds(10);
    RunResult result = qxtest::Run(argv, bounded);
    EXPECT_FALSE(result.timedOut) << "still waiting after 10 s";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, CannotOpen(file.string(), "not a regular file"));
    EXPECT_EQ(Kinds(model_.inf()), inf);
    EXPECT_EQ(Kinds(work_.path()), work);
    fs::remove(file);
  }
}

TEST_F(QxPrintConfTest, OverlongInputIsRefusedBeforeAnythingIsWritten) {
  const std::string longPath = (work_.path() / std::string(1024, 'p')).string().substr(0, 1024);
  const std::string setting1020(1020, 's');  // "-md" + " " + 1020 = 1024
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a settings path of 1024 characters", {"-rcfile", longPath, "-md", "Thick"}, 1,
       "Error: the settings file path is longer than 1023 characters !!\n"},
      {"an option with its setting of 1025 characters", {"-md", setting1020 + "s"}, 2,
       "Error: an option with its setting is longer than 1024 characters !!\n"},
      {"a long pair after a good one", {"-md", "Thick", "-pt", setting1020 + "s"}, 2,
       "Error: an option with its setting is longer than 1024 characters !!\n"},
      {"1024 characters are still judged as a pair", {"-md", setting1020}, 2,
       "Error: -md " + setting1020 + " :invalid option !!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto inf = Snapshot(model_.inf());
    RunResult result = RunTool(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(Snapshot(model_.inf()), inf);
  }
}

TEST_F(QxPrintConfTest, SettingsPathOf1023CharactersWorks) {
  const fs::path path = PathOfLength(work_.path(), 1023);
  ASSERT_EQ(path.string().size(), 1023u);
  qxtest::WriteFile(path, RcText("Deep"));
  ExpectCleanSuccess(RunTool({"-rcfile", path.string(), "-md", "Thick"}));
  EXPECT_EQ(qxtest::ReadFile(path), RcText("Deep", {{"MediaType", "Thick"}}));
  EXPECT_EQ(Snapshot(path.parent_path()).size(), 1u);
}

TEST_F(QxPrintConfTest, ModelNameOf31CharactersWorksAnd32AreRefused) {
  const std::string name31 = model_.name() + std::string(31 - model_.name().size(), 'x');
  RemoveAtEnd folder{qxtest::TestRoot() / name31};
  const fs::path inf = folder.path / "inf";
  fs::create_directories(inf);
  qxtest::WriteFile(inf / ("qx" + name31 + "func"), kFuncList);
  qxtest::WriteFile(inf / ("qx" + name31 + "rc"), RcText(name31));

  fs::create_symlink(qxtest::TestBin("qxprintconf"), bin_.path() / ("qxprintconf_" + name31));
  ExpectCleanSuccess(RunAs((bin_.path() / ("qxprintconf_" + name31)).string(), {"-md", "Thick"}));
  EXPECT_EQ(qxtest::ReadFile(inf / ("qx" + name31 + "rc")), RcText(name31, {{"MediaType", "Thick"}}));

  const fs::path link32 = bin_.path() / ("qxprintconf_" + name31 + "y");
  fs::create_symlink(qxtest::TestBin("qxprintconf"), link32);
  RunResult result = RunAs(link32.string(), {"-md", "Thick"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: the model name in the program name is longer than 31 characters !!\n");
}

TEST_F(QxPrintConfTest, ProgramNameWithoutPrefixHasNoPrinter) {
  for (std::string name : {"qxprintconf" + model_.name(), "QXPRINTCONF_" + model_.name(),
                           "printconf_" + model_.name()}) {
    SCOPED_TRACE(name);
    const fs::path link = bin_.path() / name;
    fs::create_symlink(qxtest::TestBin("qxprintconf"), link);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-md", "Thick"}}) {
      RunResult result = RunAs(link.string(), args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "No printer!\n");
      EXPECT_EQ(result.err, "");
    }
  }
  EXPECT_EQ(Rc(), RcText(model_.name()));
}

// A name ending in the prefix gives an empty model name, seen in the path of
// the function list file.
TEST_F(QxPrintConfTest, ProgramNameEndingInThePrefixHasAnEmptyModel) {
  const fs::path link = bin_.path() / "qxprintconf_";
  fs::create_symlink(qxtest::TestBin("qxprintconf"), link);
  RunResult result = RunAs(link.string(), {});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, CannotOpen(qxtest::TestRoot().string() + "//inf/qxfunc", kNoFile));
}

// A process cannot be started without a program name, so this one case runs
// the tool's main flow in the test itself.
TEST(QxPrintConfMainTest, NoProgramNameIsAnInvalidOption) {
  char* argv[] = {nullptr};
  testing::internal::CaptureStderr();
  int status = QxPrintConfMain(0, argv);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: invalid option !!\n");
  EXPECT_EQ(status, 2);
}

}  // namespace
