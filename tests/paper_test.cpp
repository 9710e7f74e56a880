// SPDX-License-Identifier: Apache-2.0
// Tests of the paper geometry readers on files written here: the paper info
// file's tokens and records, the ImagingArea and PaperDimension lines, the
// paper key, and every outcome with its message.
#include "printjob/paper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "settings/paramtable.h"
#include "settings/settingsfile.h"
#include "testutil.h"

using namespace qx::settings;
using namespace qx::printjob;

namespace {

namespace fs = qxtest::fs;

// Checks how the printjob readers turn paper files into sizes, result codes and messages on
// standard error. Each test takes cases from a table, writes their text to files, runs one reader
// on a zeroed job record and compares the result with an Outcome. PaperInf drives the reader of
// raster sizes, whose path is passed in; ImagingArea drives the reader of sheet sizes, which finds
// its two files through the model name. The paper sought is the PageSize choice in the settings
// record, A4 unless a test changes it, so the expected messages name A4.
const std::string kFormatError = "Error: A4 :invalid format found in paperinf !!\n";
const std::string kNotFound = "Error: A4: paper info not found in paperinf !!\n";
// Four tokens, as many as the reader skips before the first record; the cases that spell out their
// own header, such as "a b c d", keep to that number.
const std::string kHeader = "QV7400 paperinf 1.0 300dpi\n";

// What a reader returned, the two fields it fills, and its message.
struct Outcome {
  // 0 is success, 1 a file that cannot be opened, 6 a format error in paperinf, 7 a paper not
  // found, 13 and 14 a malformed line in ImagingArea and PaperDimension.
  int result;
  // The raster size after PaperInf, the sheet size after ImagingArea.
  std::int16_t width;
  std::int16_t height;
  std::string err;
};

// Serves both suites below through aliases, so each test starts with fresh settings and files of
// its own. Within one test the cases of a table share the fixture, so a helper must leave nothing
// from one case that could change the next.
class PaperTest : public testing::Test {
 protected:
  // GetImagingArea gets no path, only the settings record; the model name in it leads to the files
  // that Place writes.
  void SetUp() override { std::strcpy(rc_.szModel, model_.name().c_str()); }

  RcInfo rc_ = InitialSettings();

  void SetPageSize(const char* keyword) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test would go on
    // with the old keyword.
    ASSERT_EQ(SetSelectionParam(kRowPageSize, keyword, &rc_, 0), 0);
  }

  Outcome PaperInf(const std::string& content) {
    fs::path path = dir_.path() / "paperinf";
    qxtest::WriteFile(path, content);
    // Zeroed, so that a 0 in the outcome of a failing case shows that no size was stored.
    PjpInfo job{};
    job.pszPageSize = GetKeyValue("PageSize", &rc_);
    testing::internal::CaptureStderr();
    int result = GetPaperInf(path.c_str(), &job);
    // Taking the captured text also ends the capture, which has to happen before the next one
    // starts: googletest allows one capture of stderr at a time.
    Outcome outcome{result, job.nRasterWidth, job.nRasterHeight, testing::internal::GetCapturedStderr()};
    // The reader under it gives the same, and says nothing.
    RasterSize size{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadRasterSize(path.c_str(), job.pszPageSize, &size), result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // On failure the contents of size are left unchecked; only the equal result code is required.
    if (result == 0) {
      EXPECT_EQ(size.width, job.nRasterWidth);
      EXPECT_EQ(size.height, job.nRasterHeight);
    }
    return outcome;
  }

  // Writes the two files, or removes one given as nullopt, and reads them.
  Outcome ImagingArea(const std::optional<std::string>& area,
                      const std::optional<std::string>& dimension) {
    // Both files are put in place before the read, so that an outcome depends on this case alone.
    Place("ImagingArea", area);
    Place("PaperDimension", dimension);
    PjpInfo job{};
    testing::internal::CaptureStderr();
    int result = GetImagingArea(&job, &rc_);
    // The four margin numbers of ImagingArea are not part of the outcome; a case shows only
    // whether their line was accepted.
    return {result, job.nPaperWidth, job.nPaperHeight, testing::internal::GetCapturedStderr()};
  }

  fs::path ModelFile(const char* name) const { return model_.File(name); }

  qxtest::TempDir dir_;

 private:
  void Place(const char* name, const std::optional<std::string>& content) {
    // Removing first makes nullopt mean a missing file even when the case before wrote one; an
    // empty string still creates an empty file.
    fs::remove(model_.File(name));
    if (content) qxtest::WriteFile(model_.File(name), *content);
  }

  qxtest::ScopedModel model_;
};

// The checks do not stop at the first difference, so one run shows code, size and message
// together. They fail at the same lines for every case, which is why callers name the case with
// SCOPED_TRACE.
void ExpectOutcome(const Outcome& actual, int result, std::int16_t width,
                   std::int16_t height, const std::string& err) {
  EXPECT_EQ(actual.result, result);
  EXPECT_EQ(actual.width, width);
  EXPECT_EQ(actual.height, height);
  EXPECT_EQ(actual.err, err);
}

// ------------------------------------------------------------ GetPaperInf

using PaperInfTest = PaperTest;

struct PaperInfCase {
  const char* behaviour;
  std::string content;
  int result;
  std::int16_t width;  // 0 where nothing may be stored
  std::int16_t height;
};

// The longest header token and record name accepted; one character more gives 6. These strings and
// kHeader must stay above the table, as objects in one source file are initialised in the order
// they are defined.
const std::string k63(63, 'h');
const std::string k1024(1024, 'Z');

// Records are read in order up to the paper's own, so a malformed one before it gives 6 and one
// after it does no harm. Range and sign are judged differently: 70000 in Letter's record fails
// although A4 is sought, while Letter's -1 -2 passes and only A4's own negative numbers fail. Zero
// is accepted. A file that ends between records gives 7, one that ends inside a record gives 6.
const PaperInfCase kPaperInfCases[] = {
    {"one record per line", kHeader + "Letter: 2400 3200\nA4: 2338 3408\n", 0, 2338, 3408},
    {"everything on one line", "a b c d Letter: 2400 3200 A4: 2338 3408", 0, 2338, 3408},
    {"tokens spread over lines and blanks", "a\nb\n\n c\td\n A4:\n\n2338\t\t3408   \n\n", 0, 2338, 3408},
    {"CR LF line ends", "a b c d\r\nLetter: 1 2\r\nA4: 2338 3408\r\n", 0, 2338, 3408},
    {"header tokens are never records", "A4: 1 2 3\nA4: 5 6\n", 0, 5, 6},
    {"first record of the paper wins", kHeader + "A4: 1 2\nA4: 3 4\n", 0, 1, 2},
    {"a further character before the colon does not match", kHeader + "A40: 1 2\nA4: 3 4\n", 0, 3, 4},
    {"a name without the colon does not match", kHeader + "A4 1 2\nA4: 3 4\n", 0, 3, 4},
    {"the key is case-sensitive", kHeader + "a4: 1 2\nA4: 3 4\n", 0, 3, 4},
    {"nothing after the colon is looked at", kHeader + "A4:borderless 5 6\nA4: 3 4\n", 0, 5, 6},
    {"signed numbers", kHeader + "A4: +1 +2\n", 0, 1, 2},
    {"numbers at the 16-bit limits", kHeader + "A4: 32767 0\n", 0, 32767, 0},
    {"a negative number in another paper's record", kHeader + "Letter: -1 -2\nA4: 3 4\n", 0, 3, 4},
    {"malformed record after the paper is never read", kHeader + "A4: 2338 3408\nLetter: x y\n", 0, 2338,
     3408},
    {"header tokens of 63 characters", k63 + " " + k63 + " " + k63 + " " + k63 + "\nA4: 7 8\n", 0, 7, 8},
    {"record name of 1024 characters", kHeader + k1024 + " 1 2\nA4: 7 8\n", 0, 7, 8},
    {"paper name of 1024 characters", kHeader + "A4:" + std::string(1021, 'x') + " 7 8\n", 0, 7, 8},
    {"empty file", "", 6, 0, 0},
    {"only blanks", " \n\t\n", 6, 0, 0},
    {"three header tokens", "a b c\n", 6, 0, 0},
    {"malformed record before the paper", kHeader + "Letter: x 3200\nA4: 2338 3408\n", 6, 0, 0},
    {"record before the paper lacking a number", kHeader + "Letter: 2400\nA4: 2338 3408\n", 6, 0, 0},
    {"incomplete last record", kHeader + "Letter: 2400 3200\nB5: 1\n", 6, 0, 0},
    {"the paper's own record incomplete", kHeader + "A4: 2338\n", 6, 0, 0},
    {"a negative width", kHeader + "A4: -1 2\n", 6, 0, 0},
    {"a negative height", kHeader + "A4: 1 -2\n", 6, 0, 0},
    {"a negative height at the 16-bit limit", kHeader + "A4: 32767 -32768\n", 6, 0, 0},
    {"width past 16 bits", kHeader + "A4: 32768 1\n", 6, 0, 0},
    {"height below 16 bits", kHeader + "A4: 1 -32769\n", 6, 0, 0},
    {"number far past any integer", kHeader + "A4: 99999999999999999999999 1\n", 6, 0, 0},
    {"number out of range in an earlier record", kHeader + "Letter: 70000 1\nA4: 3 4\n", 6, 0, 0},
    {"header token of 64 characters", k63 + "h b c d\nA4: 7 8\n", 6, 0, 0},
    {"record name of 1025 characters", kHeader + k1024 + "Z 1 2\nA4: 7 8\n", 6, 0, 0},
    {"header only", kHeader, 7, 0, 0},
    {"header only, without a final line feed", "a b c d", 7, 0, 0},
    {"only near misses of the key", kHeader + "A40: 1 2\nA4 3 4\na4: 5 6\n", 7, 0, 0},
};

TEST_F(PaperInfTest, FindsTheFirstRecordOfThePaper) {
  for (const PaperInfCase& c : kPaperInfCases) {
    SCOPED_TRACE(c.behaviour);
    // Successful cases expect silence, not just the right size.
    const std::string err = c.result == 6 ? kFormatError : c.result == 7 ? kNotFound : "";
    ExpectOutcome(PaperInf(c.content), c.result, c.width, c.height, err);
  }
}

TEST_F(PaperInfTest, KeyIsTheWholePageSizeKeyword) {
  SetPageSize("QxA4_B");
  // The text up to the colon must equal the keyword with its prefix and suffix: "A4:" and "QxA4:"
  // are both passed over and the third record gives 5 by 6.
  ExpectOutcome(PaperInf(kHeader + "A4: 1 2\nQxA4: 3 4\nQxA4_B: 5 6\n"), 0, 5, 6, "");
  ExpectOutcome(PaperInf(kHeader + "A4: 1 2\n"), 7, 0, 0,
                "Error: QxA4_B: paper info not found in paperinf !!\n");
}

TEST_F(PaperInfTest, MissingFileIsNamed) {
  // The job names no paper here; the failure to open the file has to be reported without one.
  PjpInfo job{};
  std::string path = (dir_.path() / "missing").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetPaperInf(path.c_str(), &job), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: " + path + " :cannot open file !!\nError: " + path + ": No such file or directory\n");
}

// ------------------------------------------------ ImagingArea, PaperDimension

using ImagingAreaTest = PaperTest;

const std::string kArea = "Letter:\t1\t2\t3\t4\nA4:\t8\t8\t8\t8\n";
const std::string kAreaWithout = "Letter:\t1\t2\t3\t4\n";
// Three numbers where an ImagingArea line needs four.
const std::string kAreaMalformed = "A4:\t8\t8\t8\n";
const std::string kDimension = "Letter:\t612\t792\nA4:\t595\t842\n";
const std::string kDimensionWithout = "Letter:\t612\t792\n";
// One number where a PaperDimension line needs two.
const std::string kDimensionMalformed = "A4:\t595\n";

// In both files nullopt stands for a missing file and "" for an empty one, which lead to different
// codes: 1 and 7.
struct AreaCase {
  const char* behaviour;
  std::optional<std::string> area;
  std::optional<std::string> dimension;
  int result;
  std::int16_t width;
  std::int16_t height;
};

// ImagingArea is read first, and a malformed line there ends the work: 13 comes back even with
// PaperDimension missing. Code 7 needs the paper to be absent from both files. Found in
// ImagingArea alone it gives 0 with a sheet of 0 by 0, so success does not promise a size.
const AreaCase kOutcomeCases[] = {
    {"paper in both files", kArea, kDimension, 0, 595, 842},
    {"paper only in PaperDimension", kAreaWithout, kDimension, 0, 595, 842},
    {"paper only in ImagingArea: no sheet size", kArea, kDimensionWithout, 0, 0, 0},
    {"paper in neither file", kAreaWithout, kDimensionWithout, 7, 0, 0},
    {"empty files", "", "", 7, 0, 0},
    {"malformed ImagingArea line", kAreaMalformed, kDimension, 13, 0, 0},
    {"malformed ImagingArea line: PaperDimension is not opened", kAreaMalformed, std::nullopt, 13, 0, 0},
    {"malformed PaperDimension line", kArea, kDimensionMalformed, 14, 0, 0},
    {"malformed PaperDimension line, paper not in ImagingArea", kAreaWithout, kDimensionMalformed, 14,
     0, 0},
};

TEST_F(ImagingAreaTest, OutcomeOfEveryCombination) {
  for (const AreaCase& c : kOutcomeCases) {
    SCOPED_TRACE(c.behaviour);
    // Codes 13 and 14 print nothing.
    ExpectOutcome(ImagingArea(c.area, c.dimension), c.result, c.width, c.height,
                  c.result == 7 ? kNotFound : "");
  }
}

TEST_F(ImagingAreaTest, MissingFileIsNamed) {
  auto cannotOpen = [](const std::string& path) {
    return "Error: " + path + " :cannot open file !!\nError: " + path + ": No such file or directory\n";
  };
  const std::string area = cannotOpen(ModelFile("ImagingArea").string());
  const std::string dimension = cannotOpen(ModelFile("PaperDimension").string());
  struct Case {
    const char* behaviour;
    std::optional<std::string> area;
    std::optional<std::string> dimension;
    std::string err;
  };
  // The last case shows that PaperDimension is opened even when ImagingArea lacks the paper.
  const Case cases[] = {
      {"ImagingArea missing", std::nullopt, kDimension, area},
      {"both missing: only ImagingArea is named", std::nullopt, std::nullopt, area},
      {"PaperDimension missing", kArea, std::nullopt, dimension},
      {"PaperDimension missing, paper not in ImagingArea", kAreaWithout, std::nullopt, dimension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    ExpectOutcome(ImagingArea(c.area, c.dimension), 1, 0, 0, c.err);
  }
}

// 3 + 252 = 255 characters, colon included, the longest name accepted. It still counts as A4,
// since what follows the colon is not compared.
const std::string k255Name = "A4:" + std::string(252, 'n');

// Unlike paperinf, these files are matched by line: the key must stand at the very start, and
// lines of other papers may hold anything. The first line with the key decides, so a bad one gives
// 13 or 14 even if a good one follows. A line is taken in pieces of 1023 characters, so after 1023
// times Z the text "A4:" starts a new piece and matches. Negative sheet sizes are accepted down to
// -32768, where paperinf refuses them.
const AreaCase kLineCases[] = {
    {"leading blank in ImagingArea does not match", " A4:\tbad\n", kDimension, 0, 595, 842},
    {"leading tab in PaperDimension does not match", kArea, "\tA4:\t595\t842\n", 0, 0, 0},
    {"leading blanks in both: not found", " A4:\t8\t8\t8\t8\n", " A4:\t595\t842\n", 7, 0, 0},
    {"first ImagingArea line wins over a malformed one", kArea + "A4:\tbad\n", kDimension, 0, 595, 842},
    {"first ImagingArea line malformed", "A4:\tbad\n" + kArea, kDimension, 13, 0, 0},
    {"first PaperDimension line wins", kArea, "A4:\t1\t2\nA4:\t3\t4\n", 0, 1, 2},
    {"near misses of the key are passed over", kArea, "A40:\t1\t2\nA4\t3\t4\na4:\t5\t6\nA4:x\t595\t842\n",
     0, 595, 842},
    {"CR LF line ends", "Letter:\t1\t2\t3\t4\r\nA4:\t8\t8\t8\t8\r\n", "Letter:\t612\t792\r\nA4:\t595\t842\r\n",
     0, 595, 842},
    {"any whitespace between the fields", "A4: 1 2  3\t 4\n", "A4: 595   842\n", 0, 595, 842},
    {"text after the sheet height is ignored", kArea, "A4:\t595\t842\tanything 7\n", 0, 595, 842},
    {"other ImagingArea lines may hold anything", "garbage\n\n#\nLetter:\nA4\n" + kArea, kDimension, 0, 595,
     842},
    {"signed sheet size at the 16-bit limits", kArea, "A4:\t-32768\t+32767\n", 0, -32768, 32767},
    {"the largest sheet width", kArea, "A4:\t32767\t842\n", 0, 32767, 842},
    {"the part of a line past 1023 characters is a line of its own", kArea,
     std::string(1023, 'Z') + "A4:\t595\t842\n", 0, 595, 842},
    {"name of 255 characters", k255Name + "\t8\t8\t8\t8\n", k255Name + "\t595\t842\n", 0, 595, 842},
    {"ImagingArea name of 256 characters", k255Name + "n\t8\t8\t8\t8\n", kDimension, 13, 0, 0},
    {"PaperDimension name of 256 characters", kArea, k255Name + "n\t595\t842\n", 14, 0, 0},
    {"ImagingArea number past 16 bits", "A4:\t8\t8\t8\t40000\n", kDimension, 13, 0, 0},
    {"ImagingArea number not a number", "A4:\t8\tx\t8\t8\n", kDimension, 13, 0, 0},
    {"sheet width past 16 bits", kArea, "A4:\t32768\t842\n", 14, 0, 0},
    {"sheet height below 16 bits", kArea, "A4:\t595\t-32769\n", 14, 0, 0},
    {"sheet width far past any integer", kArea, "A4:\t99999999999999999999\t842\n", 14, 0, 0},
    {"sheet width followed by a letter", kArea, "A4:\t595x\t842\n", 14, 0, 0},
    {"paper line with the name only", kArea, "A4:\n", 14, 0, 0},
};

TEST_F(ImagingAreaTest, PaperLineRules) {
  for (const AreaCase& c : kLineCases) {
    SCOPED_TRACE(c.behaviour);
    ExpectOutcome(ImagingArea(c.area, c.dimension), c.result, c.width, c.height,
                  c.result == 7 ? kNotFound : "");
  }
}

TEST_F(ImagingAreaTest, KeyIsTheWholePageSizeKeyword) {
  SetPageSize("QxA4_B");
  // Only PaperDimension has a line for this keyword, which is enough for success; the A4 lines in
  // both files are not used in its place.
  ExpectOutcome(ImagingArea(kArea, kDimension + "QxA4_B:\t600\t850\n"), 0, 600, 850, "");
  ExpectOutcome(ImagingArea(kArea, kDimension), 7, 0, 0,
                "Error: QxA4_B: paper info not found in paperinf !!\n");
}

}  // namespace
