// SPDX-License-Identifier: Apache-2.0
// The print filter's refusals and its handling of damaged input, from
// outside: exit status, standard error and the whole standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "jobref.h"

namespace {

namespace fs = std::filesystem;
using filtertest::FilterSetup;
using filtertest::JobOf;
using filtertest::kReady;
using filtertest::Input;
using filtertest::SameBytes;
using qxref::Image;
using qxref::Job;

constexpr char kNoPages[] = "ERROR: No pages found!\n";
constexpr char kPrintPhase[] = "Error: error occurred at print phase !!\n";
constexpr char kInvalidOption[] = "Error: invalid option !!\n";
constexpr char kBadRcFile[] = "Error: invalid printer name at rc-file !!\n";
constexpr char kA4Format[] = "Error: A4 :invalid format found in paperinf !!\n";
constexpr char kA4NotFound[] = "Error: A4: paper info not found in paperinf !!\n";

// A file that does not exist: the message, then the system's reason.
std::string CannotOpen(const std::string& path) {
  return "Error: " + path + " :cannot open file !!\nError: " + path + ": No such file or directory\n";
}

struct Refusal {
  std::string name;
  std::vector<std::string> args;  // after the program path
  int status;
  std::string err;
};

void ExpectRefusals(const std::vector<Refusal>& cases, const std::string& input = "") {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {qxtest::TestBin("rastertoquorvex")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = qxtest::Run(argv, {input, {}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

// Which word is which path, and which mistake is reported first, are the
// command line's own test's (option_test); here one mistake of each outcome.
TEST(FilterErrors, CommandLineMistakesAreRefusedBeforeAnyOutput) {
  FilterSetup setup;
  const std::string rc = setup.model().RcFile(), pi = setup.paperInf();
  const std::string page = setup.scratch() / "page.ppm", missing = setup.scratch() / "missing.ppm";
  qxtest::WriteFile(page, qxref::Ppm(qxref::Gradient(8, 4)));
  ExpectRefusals({
      {"no arguments", {}, 2, kInvalidOption},
      {"a second input path, never opened", {"-rc", rc, "-pi", pi, page, missing}, 2,
       "Error: " + missing + " :invalid option !!\n"},
      {"an input path that cannot be opened", {"-rc", rc, "-pi", pi, missing}, 1, CannotOpen(missing)},
  });
}

// A word of the command line quoted in a message cannot add lines of its own
// to the spooler's log or act on a terminal: its control characters are
// shown as escapes, each message staying one line.
TEST(FilterErrors, ControlCharactersOfAQuotedWordAreShownAsEscapes) {
  FilterSetup setup;
  const std::string rc = setup.model().RcFile(), pi = setup.paperInf();
  const std::string dir = setup.scratch().string(), page = dir + "/page.ppm";
  qxtest::WriteFile(page, qxref::Ppm(qxref::Gradient(8, 4)));
  ExpectRefusals({
      {"an input word after -shared-pages", {"-rc", rc, "-pi", pi, "-shared-pages", "x\nERROR: forged"}, 2,
       "Error: x\\nERROR: forged :invalid option !!\n"},
      {"a second input path", {"-rc", rc, "-pi", pi, page, "\x1b[2J\x1b]0;owned\a"}, 2,
       "Error: \\x1b[2J\\x1b]0;owned\\a :invalid option !!\n"},
      {"an input path that cannot be opened", {"-rc", rc, "-pi", pi, dir + "/\r\nERROR: forged\t\x7f"}, 1,
       CannotOpen(dir + "/\\r\\nERROR: forged\\t\\x7f")},
      {"a settings path that cannot be opened", {"-rc", dir + "/rc\n\x1b[31m", "-pi", pi}, 1,
       CannotOpen(dir + "/rc\\n\\x1b[31m")},
  });
}

// The pages come from the input file, named anywhere among the switches;
// every other test here gives them on standard input.
TEST(FilterErrors, CommandLineFormsThatWork) {
  FilterSetup setup;
  const std::string rc = setup.model().RcFile(), pi = setup.paperInf();
  const Image image = qxref::Strokes(8, 4);
  const std::string page = setup.scratch() / "page.ppm";
  qxtest::WriteFile(page, qxref::Ppm(image));
  auto result = qxtest::Run({qxtest::TestBin("rastertoquorvex"), "-pi", pi, page, "-rc", rc},
                            {qxref::Ppm(qxref::Gradient(8, 4)), setup.Environment()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, kReady);
  EXPECT_TRUE(SameBytes(result.out, qxref::ExpectedJob(JobOf(8, 4), {image})));
}

TEST(FilterErrors, SettingsFileFailures) {
  FilterSetup setup;
  const std::string rc = setup.model().RcFile(), pi = setup.paperInf();
  const std::string absent = setup.model().name() + "_absent";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a setting before the header", "PageSize=A4\n[" + setup.model().name() + "]\n"},
      {"a second header", "[" + setup.model().name() + "]\nCopies=2\n[" + setup.model().name() + "]\n"},
      {"a header with nothing after [", "[\n"},
      {"a model name of 32 characters", "[" + std::string(32, 'm') + "]\n"},
  };
  std::vector<Refusal> cases = {
      {"no settings file", {"-rc", setup.scratch() / "none", "-pi", pi}, 1,
       CannotOpen(setup.scratch() / "none")},
  };
  for (const auto& [name, text] : files) {
    fs::path file = setup.scratch() / ("rc" + std::to_string(cases.size()));
    qxtest::WriteFile(file, text);
    cases.push_back({name, {"-rc", file, "-pi", pi}, 5, kBadRcFile});
  }
  // The section names the model folder, where the paper geometry is looked for.
  fs::path unknownModel = setup.scratch() / "rc-unknown";
  qxtest::WriteFile(unknownModel, "[" + absent + "]\n");
  cases.push_back({"a model without a folder", {"-rc", unknownModel, "-pi", pi}, 1,
                   CannotOpen(qxtest::TestRoot() / absent / "inf" / "ImagingArea")});
  ExpectRefusals(cases, qxref::Ppm(qxref::Gradient(8, 4)));
}

// The paper info file's formats are the reader's own test's (paper_test);
// here one file of each outcome the filter reports.
TEST(FilterErrors, PaperInfoFileFailures) {
  FilterSetup setup;
  const std::string header = "QV7400 paperinf 300dpi RGB24\n";
  const std::vector<std::tuple<std::string, std::string, int, std::string>> files = {
      {"an empty file", "", 6, kA4Format},
      {"only the header", header, 7, kA4NotFound},
  };
  std::vector<Refusal> cases = {
      {"no paper info file", {"-rc", setup.model().RcFile(), "-pi", setup.scratch() / "none"}, 1,
       CannotOpen(setup.scratch() / "none")},
  };
  for (const auto& [name, text, status, err] : files) {
    fs::path file = setup.scratch() / ("pi" + std::to_string(cases.size()));
    qxtest::WriteFile(file, text);
    cases.push_back({name, {"-rc", setup.model().RcFile(), "-pi", file}, status, err});
  }
  // A paper info failure hides a missing ImagingArea.
  fs::remove(setup.model().File("ImagingArea"));
  cases.push_back(cases[1]);
  cases.back().name = "paper info checked before ImagingArea";
  ExpectRefusals(cases, qxref::Ppm(qxref::Gradient(8, 4)));
}

// The job takes its raster from the paper's record, up to the largest width.
TEST(FilterErrors, PaperInfoFileFormsThatWork) {
  const std::string header = "QV7400 paperinf 300dpi RGB24\n";
  const std::vector<std::tuple<std::string, std::string, int, int>> cases = {
      {"the first of two records wins", header + "A4: 3 2\nA4: 8 4\n", 3, 2},
      {"the largest width", header + "A4: 32767 1\n", 32767, 1},
  };
  FilterSetup setup;
  for (const auto& [name, text, width, height] : cases) {
    SCOPED_TRACE(name);
    qxtest::WriteFile(setup.paperInf(), text);
    const Image image = qxref::Strokes(width, height);
    auto result = setup.Run(qxref::Ppm(image));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kReady);
    EXPECT_TRUE(SameBytes(result.out, qxref::ExpectedJob(JobOf(width, height), {image})));
  }
}

struct GeometryCase {
  std::string name;
  std::optional<std::string> imagingArea;  // nullopt: no such file
  std::optional<std::string> paperDimension;
  int status;
  std::string err;
  int paperWidth = 0;  // the page header's sheet size when the job runs
  int paperHeight = 0;
};

// The lines of both files are their reader's own test's (paper_test); here
// one pair of files of each outcome the filter reports.
TEST(FilterErrors, ImagingAreaAndPaperDimensionOutcomes) {
  const std::string area = "A4:\t18\t18\t577\t824\n", size = "A4:\t595\t842\n";
  const std::string other = "Letter:\t18\t18\t594\t774\n";
  const std::vector<GeometryCase> cases = {
      {"both present", area, size, 0, "", 595, 842},
      {"absent from PaperDimension: no sheet size", area, "Letter:\t612\t792\n", 0, "", 0, 0},
      {"absent from both", other, "Letter:\t612\t792\n", 7, kA4NotFound},
      {"ImagingArea line with three numbers", "A4:\t18\t18\t577\n", size, 13, ""},
      {"PaperDimension line with one number", area, "A4:\t595\n", 14, ""},
      {"no ImagingArea file", std::nullopt, std::nullopt, 1, "ImagingArea"},
      {"no PaperDimension file", area, std::nullopt, 1, "PaperDimension"},
  };
  const Image image = qxref::Gradient(8, 4);
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FilterSetup setup;
    for (const auto& [file, text] : {std::pair{"ImagingArea", c.imagingArea},
                                     std::pair{"PaperDimension", c.paperDimension}}) {
      if (text) {
        qxtest::WriteFile(setup.model().File(file), *text);
      } else {
        fs::remove(setup.model().File(file));
      }
    }
    auto result = setup.Run(qxref::Ppm(image));
    EXPECT_EQ(result.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(result.err, CannotOpen(setup.model().File(c.err)));
    } else {
      EXPECT_EQ(result.err, c.status == 0 ? std::string(kReady) : c.err);
    }
    Job job = JobOf(8, 4);
    job.paperWidth = c.paperWidth;
    job.paperHeight = c.paperHeight;
    EXPECT_TRUE(SameBytes(result.out, c.status == 0 ? qxref::ExpectedJob(job, {image}) : ""));
  }
}

struct InputCase {
  std::string name;
  std::string input;
  int status;
  std::string err;
  std::vector<Image> printed;  // the pages the output holds; none: no output at all
  bool job = true;             // whether the output holds a job
};

std::string Damaged(int page, const std::string& what) {
  return "ERROR: The document is damaged: page " + std::to_string(page) + " " + what + "\n";
}

// Runs each case through the filter of an 8x4 raster and compares status,
// messages and the whole output.
void ExpectInputCases(const std::vector<InputCase>& cases) {
  FilterSetup setup;
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = setup.Run(c.input);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(SameBytes(result.out, c.job ? qxref::ExpectedJob(JobOf(8, 4), c.printed) : ""));
  }
}

TEST(FilterErrors, DamagedAndUnusualInput) {
  const Image a = qxref::Noise(8, 4, 5), b = qxref::Strokes(8, 4);
  const std::string pa = qxref::Ppm(a), pb = qxref::Ppm(b);
  const std::string pixelsA(a.rgb.begin(), a.rgb.end());
  Image cut = a;  // the page of an input that ends after 40 of its 96 bytes: white after them
  std::fill(cut.rgb.begin() + 40, cut.rgb.end(), 255);
  Image shifted = a;  // CR LF after the maximum value: the LF is the first pixel byte
  shifted.rgb.insert(shifted.rgb.begin(), '\n');
  shifted.rgb.pop_back();
  const std::string noPixels = "ERROR:   Reading pixels failed\n" + Damaged(1, "has no pixel data");
  const std::string cutShort = "is cut short: the rest of it is white";
  const std::vector<InputCase> cases = {
      {"empty input", "", 1, kNoPages, {}, false},
      {"only white space", "\n \r\t", 1, kNoPages, {}, false},
      {"not a page header", "P5\n8 4\n255\n" + pixelsA, 1, std::string(kPrintPhase) + kNoPages, {}, false},
      {"a newline before the first header", "\n" + pa, 1, std::string(kPrintPhase) + kNoPages, {}, false},
      {"only a comment", "# nothing here\n", 1, std::string(kPrintPhase) + kNoPages, {}, false},
      {"a stray newline after the last page", pa + "\n", 0, kReady, {a}},
      {"white space after the last page", pa + pb + "\r\n \t\n", 0, kReady, {a, b}},
      {"white space, then more, after a page", pa + "\n" + pb, 15,
       kPrintPhase + Damaged(2, "has a damaged header") + kReady, {a}},
      {"pixel data longer than the page", pa + "xyz" + pb, 15,
       kPrintPhase + Damaged(2, "has a damaged header") + kReady, {a}},
      {"a comment after the last page", pa + "# end\n", 15,
       kPrintPhase + Damaged(2, "has a damaged header") + kReady, {a}},
      {"input ending inside the pixel data", pa.substr(0, pa.size() - 56), 15, Damaged(1, cutShort) + kReady,
       {cut}},
      {"input ending inside a later page", pb + pa.substr(0, pa.size() - 56), 15,
       Damaged(2, cutShort) + kReady, {b, cut}},
      {"input ending right after the first header", "P6\n8 4\n255\n", 15, noPixels + kReady, {}},
      {"input ending right after a later header", pa + "P6\n8 4\n255\n", 15,
       "ERROR:   Reading pixels failed\n" + Damaged(2, "has no pixel data") + kReady, {a}},
      {"a maximum value other than 255 on the first page", "P6\n8 4\n65535\n" + pixelsA + pixelsA, 15,
       Damaged(1, "has a maximum value other than 255"), {}, false},
      {"a maximum value other than 255 on a later page", pa + "P6\n8 4\n15\n" + pixelsA, 15,
       Damaged(2, "has a maximum value other than 255") + kReady, {a}},
      {"a width of 0", pa + "P6\n0 4\n255\n", 15, Damaged(2, "has a damaged header") + kReady, {a}},
      {"a height beyond any page", pa + "P6\n8 99999999999999999999999\n255\n" + pixelsA, 15,
       Damaged(2, "has a damaged header") + kReady, {a}},
      {"comments wherever a token may begin", "# by a test\nP6\n# size\n8 #4\n4\n#max\n255\n" + pixelsA,
       0, kReady, {a}},
      {"width and height that are not numbers keep the raster size", "P6 abc def xyz\n" + pixelsA + pb, 0,
       kReady, {a, b}},
      {"CR LF ending the maximum value: one byte too many", "P6\n8 4\n255\r\n" + pixelsA + pb, 15,
       kPrintPhase + Damaged(2, "has a damaged header") + kReady, {shifted}},
  };
  ExpectInputCases(cases);
}

// `image` as the filter places it on a raster of `width` x `height`: at the
// top left corner, cut at the right and bottom edges, white elsewhere.
Image Placed(const Image& image, int width, int height) {
  Image page = qxref::White(width, height);
  for (int y = 0; y < std::min(height, image.height); ++y) {
    for (int x = 0; x < std::min(width, image.width); ++x) {
      std::copy_n(image.rgb.begin() + (std::size_t(y) * image.width + x) * 3, 3, page.Pixel(x, y));
    }
  }
  return page;
}

std::string SizeInfo(int page, const std::string& size) {
  return "INFO: Page " + std::to_string(page) + " is " + size +
         " pixels, the paper 8x4: it is printed from the top left corner\n";
}

TEST(FilterErrors, PagesOfAnotherSizeArePlacedAtTheTopLeftCorner) {
  const Image big = qxref::Noise(10, 10, 3), small = qxref::Gradient(4, 2), wide = qxref::Strokes(12, 3);
  const Image fits = qxref::Noise(8, 4, 7);
  std::string hugeHeader = "P6\n2000000000 2000000000\n255\n";
  const std::string firstBytes(30, '\x20');
  Image hugeStart = qxref::White(8, 4);  // 24 bytes of the first line are kept, the rest is cut off
  std::fill_n(hugeStart.rgb.begin(), 24, 0x20);
  const std::vector<InputCase> cases = {
      {"three 10x10 pages", Input({big, big, big}), 0,
       SizeInfo(1, "10x10") + SizeInfo(2, "10x10") + SizeInfo(3, "10x10") + kReady,
       {Placed(big, 8, 4), Placed(big, 8, 4), Placed(big, 8, 4)}},
      {"a smaller page between pages of the raster's size", Input({fits, small, fits}), 0,
       SizeInfo(2, "4x2") + kReady, {fits, Placed(small, 8, 4), fits}},
      {"a wider, shorter page", Input({wide, fits}), 0, SizeInfo(1, "12x3") + kReady,
       {Placed(wide, 8, 4), fits}},
      {"a page claiming 2000000000x2000000000", hugeHeader + firstBytes, 15,
       SizeInfo(1, "2000000000x2000000000") + Damaged(1, "is cut short: the rest of it is white") + kReady,
       {hugeStart}},
  };
  ExpectInputCases(cases);
}

}  // namespace
