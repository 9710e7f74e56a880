// SPDX-License-Identifier: Apache-2.0
// Whole jobs through the print filter, from outside: every byte of the output
// is compared with the job the reference builds from the format descriptions,
// and the decoder gives the pages back to compare with the input images.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "jobref.h"

namespace {

using filtertest::FilterSetup;
using filtertest::JobOf;
using filtertest::kReady;
using filtertest::Input;
using filtertest::SameBytes;
using qxref::Image;
using qxref::Job;

// Matches whole lines, so `line` has to include its trailing newline. Tests compare the count with
// 1 rather than looking for presence, so a header line written twice fails as well.
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Runs the pages and checks status, messages and every output byte.
qxref::DecodedJob ExpectJob(const FilterSetup& setup, const Job& job, const std::vector<Image>& pages,
                            const filtertest::Env& env = {}) {
  // Entries in `env` come after the fixture's own, which unset OWNER and TITLE, so a test can set
  // them here. Run also passes any non-empty output through the job inspector.
  auto result = setup.Run(Input(pages), env);
  EXPECT_EQ(result.status, 0);
  // An exact match: one extra warning on standard error fails the test even when the job itself is
  // right.
  EXPECT_EQ(result.err, kReady);
  // The expected bytes come from `job` alone. Nothing ties it to the settings in `setup`, so a
  // caller that changes one must make the same choice in the other.
  EXPECT_TRUE(SameBytes(result.out, qxref::ExpectedJob(job, pages)));
  // Decodes what the filter wrote, not the reference job. The checks here are EXPECTs, so the
  // result is returned even after a failure; callers therefore ASSERT sizes before they index into
  // it.
  auto decoded = qxref::DecodeJob(result.out);
  EXPECT_EQ(decoded.error, "");
  return decoded;
}

TEST(FilterJob, PagesComeBackAsSentInColourAndAsTheirGrayInMono) {
  const std::vector<Image> pages = {qxref::Gradient(40, 30), qxref::Strokes(40, 30),
                                    qxref::Noise(40, 30, 7), qxref::White(40, 30)};
  for (const char* mode : {"Auto", "FullColor", "Mono"}) {
    SCOPED_TRACE(mode);
    // The A4 record has to carry the size of the images, as no PageSize is set and JobOf is given
    // the same 40 by 30.
    FilterSetup setup(std::string("QXMonoColor=") + mode + "\n", "A4: 40 30\n");
    Job job = JobOf(40, 30);
    // The reference numbers the modes 0 for Mono, 1 for FullColor and 2 for Auto.
    job.colorMode = std::string(mode) == "Mono" ? 0 : std::string(mode) == "Auto" ? 2 : 1;
    auto decoded = ExpectJob(setup, job, pages);
    ASSERT_EQ(decoded.pages.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The same call covers colour and gray: `job` carries the colour mode, so in Mono the input
      // image is reduced to gray before the comparison. The last argument says whether the page is
      // turned.
      EXPECT_EQ(decoded.pages[i].pixels, qxref::PrintedPixels(job, pages[i], false)) << "page " << i;
    }
  }
}

// Every PageSize keyword (the reference's table of the papers): its PAPER
// text, borderless choice and margins, sheet size and turning.
TEST(FilterJob, PageSizeDecidesPaperBorderlessMarginsSheetSizeAndTurning) {
  const std::vector<qxref::PaperSize>& papers = qxref::PaperSizes();
  // One setup serves the whole table. The two paper files are written once below, and only the
  // settings are rewritten for each keyword.
  FilterSetup setup;
  std::string records, dimensions;
  // Every paper gets the same 5 by 3 raster but its own sheet size, so a lookup that lands on the
  // wrong record shows in the page header. The entry at index 2, for example, gets 102 by 502.
  // These records are separated by tabs, where the other tests use spaces.
  for (std::size_t i = 0; i < papers.size(); ++i) {
    records += std::string(papers[i].keyword) + ":\t5\t3\n";
    dimensions += std::string(papers[i].keyword) + ":\t" + std::to_string(100 + i) + "\t" +
                  std::to_string(500 + i) + "\n";
  }
  setup.PaperRecords(records);
  // Replaces the dimension file in this setup's own copy of the model, so other tests still see
  // the bundled one.
  qxtest::WriteFile(setup.model().File("PaperDimension"), dimensions);
  const Image page = qxref::Noise(5, 3, 1);

  for (std::size_t i = 0; i < papers.size(); ++i) {
    const qxref::PaperSize& c = papers[i];
    SCOPED_TRACE(c.keyword);
    // Settings rewrites the whole file, so the keyword of the previous round does not linger.
    setup.Settings(std::string("PageSize=") + c.keyword + "\n");
    Job job = JobOf(5, 3);
    job.pageSize = c.keyword;
    job.paperWidth = static_cast<int>(100 + i);
    job.paperHeight = static_cast<int>(500 + i);
    auto decoded = ExpectJob(setup, job, {page});

    const auto& lines = decoded.pjlLines;
    EXPECT_EQ(Count(lines, std::string("@PJL SET PAPER=") + c.paperText + "\n"), 1);
    const bool borderless = c.margins == qxref::Margins::kBorderless;
    // Three kinds of margin: borderless papers have 0 on each side, wide ones 1200 at top and
    // bottom but 300 left and right, and the rest 300 on each side.
    const std::string topBottom = c.margins == qxref::Margins::kWide ? "1200" : borderless ? "0" : "300";
    const std::string leftRight = borderless ? "0" : "300";
    EXPECT_EQ(Count(lines, borderless ? "@PJL SET BORDERLESS=ON\n" : "@PJL SET BORDERLESS=OFF\n"), 1);
    EXPECT_EQ(Count(lines, "@PJL SET JTTOPMARGIN=" + topBottom + "\n"), 1);
    EXPECT_EQ(Count(lines, "@PJL SET JTBOTMARGIN=" + topBottom + "\n"), 1);
    EXPECT_EQ(Count(lines, "@PJL SET JTLEFTMARGIN=" + leftRight + "\n"), 1);
    EXPECT_EQ(Count(lines, "@PJL SET JTRIGHTMARGIN=" + leftRight + "\n"), 1);
    ASSERT_EQ(decoded.pages.size(), 1u);
    // Offsets 352 and 356 of the page header hold the sheet's width and height, taken from the
    // dimension file written above.
    EXPECT_EQ(decoded.pages[0].Field(352), 100 + i);
    EXPECT_EQ(decoded.pages[0].Field(356), 500 + i);
    // The job has no duplex and a single page, so any turning seen here comes from the paper
    // alone.
    EXPECT_EQ(decoded.pages[0].pixels, qxref::PrintedPixels(job, page, c.turned));
  }
}

TEST(FilterJob, BorderlessMarginsComeTopLeftRightBottom) {
  FilterSetup setup("PageSize=QxA4_B\n", "QxA4_B: 4 2\n");
  Job job = JobOf(4, 2);
  job.pageSize = "QxA4_B";
  auto decoded = ExpectJob(setup, job, {qxref::Gradient(4, 2)});
  // The order matters here, which the counts in the test above cannot see: left and right stand
  // between top and bottom, and RENDERMODE follows directly.
  const std::vector<std::string> expected = {
      "@PJL SET PAPER=A4\n",         "@PJL SET BORDERLESS=ON\n",    "@PJL SET JTTOPMARGIN=0\n",
      "@PJL SET JTLEFTMARGIN=0\n",   "@PJL SET JTRIGHTMARGIN=0\n",  "@PJL SET JTBOTMARGIN=0\n",
      "@PJL SET RENDERMODE=COLOR\n"};
  // Keeps the iterator range below inside the vector. The comparison starts at index 1 because the
  // bare "@PJL" line comes first; without owner and title, PAPER is next.
  ASSERT_GE(decoded.pjlLines.size(), 1 + expected.size());
  EXPECT_EQ(std::vector<std::string>(decoded.pjlLines.begin() + 1,
                                     decoded.pjlLines.begin() + 1 + expected.size()),
            expected);
}

// One setting and its effect, told twice: as text for the filter and as a change to the
// reference's Job. The two must describe the same choice, or the byte comparison fails.
struct ChoiceCase {
  // Written as it stands below the section header, so it may hold several lines, each ending in a
  // newline.
  const char* settings;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*apply)(Job&);
  const char* line;  // must appear once; empty when the output is the default job's
};

// A row whose lambda does nothing names a value that is already the default. The numbers are the
// reference's codes and do not follow the order of the rows: Recycled is 5 and BOND 6, and MPTray
// is 258. Some rows share a line, such as both duplex choices with DUPLEX=ON, so the line alone
// does not identify the setting; the byte comparison in ExpectJob covers the rest of the job.
const ChoiceCase kChoices[] = {
    {"MediaType=Plain\n", [](Job&) {}, "@PJL SET MEDIATYPE=REGULAR\n"},
    {"MediaType=Thin\n", [](Job& j) { j.mediaType = 1; }, "@PJL SET MEDIATYPE=THIN\n"},
    {"MediaType=Thick\n", [](Job& j) { j.mediaType = 2; }, "@PJL SET MEDIATYPE=THICK\n"},
    {"MediaType=Thicker\n", [](Job& j) { j.mediaType = 3; }, "@PJL SET MEDIATYPE=THICK2\n"},
    {"MediaType=BOND\n", [](Job& j) { j.mediaType = 6; }, "@PJL SET MEDIATYPE=BOND\n"},
    {"MediaType=Recycled\n", [](Job& j) { j.mediaType = 5; }, "@PJL SET MEDIATYPE=RECYCLED\n"},
    {"MediaType=Env\n", [](Job& j) { j.mediaType = 7; }, "@PJL SET MEDIATYPE=ENVELOPES\n"},
    {"MediaType=EnvThin\n", [](Job& j) { j.mediaType = 8; }, "@PJL SET MEDIATYPE=ENVTHIN\n"},
    {"MediaType=EnvThick\n", [](Job& j) { j.mediaType = 9; }, "@PJL SET MEDIATYPE=ENVTHICK\n"},
    {"MediaType=PostCard\n", [](Job& j) { j.mediaType = 10; }, "@PJL SET MEDIATYPE=POSTCARD\n"},
    {"MediaType=Label\n", [](Job& j) { j.mediaType = 11; }, "@PJL SET MEDIATYPE=LABEL\n"},
    {"MediaType=Glossy\n", [](Job& j) { j.mediaType = 12; }, "@PJL SET MEDIATYPE=GLOSSY\n"},
    {"MediaType=Inkjet\n", [](Job& j) { j.mediaType = 13; }, "@PJL SET MEDIATYPE=INKJET\n"},
    {"InputSlot=AutoSelect\n", [](Job&) {}, "@PJL SET SOURCETRAY=AUTO\n"},
    {"InputSlot=Tray1\n", [](Job& j) { j.tray = 1; }, "@PJL SET SOURCETRAY=TRAY1\n"},
    {"InputSlot=Tray2\n", [](Job& j) { j.tray = 2; }, "@PJL SET SOURCETRAY=TRAY2\n"},
    {"InputSlot=MPTray\n", [](Job& j) { j.tray = 258; }, "@PJL SET SOURCETRAY=MPTRAY\n"},
    {"QXResolution=Draft\n", [](Job& j) { j.resolution = 0; }, "@PJL SET PRINTQUALITY=DRAFT\n"},
    {"QXResolution=Normal\n", [](Job&) {}, "@PJL SET PRINTQUALITY=NORMAL\n"},
    {"QXResolution=Fine\n", [](Job& j) { j.resolution = 2; }, "@PJL SET PRINTQUALITY=HIGH\n"},
    {"QXMonoColor=Auto\n", [](Job&) {}, "@PJL SET RENDERMODE=COLOR\n"},
    {"QXMonoColor=FullColor\n", [](Job& j) { j.colorMode = 1; }, "@PJL SET RENDERMODE=COLOR\n"},
    {"QXMonoColor=Mono\n", [](Job& j) { j.colorMode = 0; }, "@PJL SET RENDERMODE=GRAYSCALE\n"},
    {"QXDuplex=None\n", [](Job&) {}, "@PJL SET DUPLEX=OFF\n"},
    {"QXDuplex=DuplexTumble\n", [](Job& j) { j.duplex = 1; }, "@PJL SET DUPLEX=ON\n"},
    {"QXDuplex=DuplexNoTumble\n", [](Job& j) { j.duplex = 2; }, "@PJL SET DUPLEX=ON\n"},
    // Loaded, but nothing in the output depends on them.
    {"QXReverse=ON\nQXColorMatching=Vivid\nQXGray=ON\nQXEnhanceBlkPrt=ON\nTonerSaveMode=ON\n"
     "QXImproveOutput=QXFixIntensity\nBrightness=5\nContrast=-3\nRedKey=1\nGreenKey=2\n"
     "BlueKey=3\nSaturation=4\nLanguage=other\n",
     [](Job&) {}, ""},
};

TEST(FilterJob, EachSettingChoiceGivesItsHeaderLine) {
  FilterSetup setup("", "A4: 6 4\n");
  // Two pages, so that the duplex rows reach a second page, the one that the long-edge choice
  // turns.
  const std::vector<Image> pages = {qxref::Gradient(6, 4), qxref::Strokes(6, 4)};
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(c.settings);
    setup.Settings(c.settings);
    // Starts from a fresh default job in each round, so a change made by one row does not carry
    // over to the next.
    Job job = JobOf(6, 4);
    c.apply(job);
    auto decoded = ExpectJob(setup, job, pages);
    // An empty string means there is no line to look for; ExpectJob has then already shown that
    // the output equals the default job's.
    if (*c.line) {
      EXPECT_EQ(Count(decoded.pjlLines, c.line), 1);
    }
  }
}

TEST(FilterJob, ManualTrayLeavesTheSourceTrayLineOut) {
  FilterSetup setup("InputSlot=Manual\nMediaType=Glossy\n", "A4: 6 4\n");
  Job job = JobOf(6, 4);
  // Manual feed is tray 4 in the reference, a value that must produce no SOURCETRAY line at all
  // rather than one with another name.
  job.tray = 4;
  job.mediaType = 12;
  auto decoded = ExpectJob(setup, job, {qxref::Gradient(6, 4)});
  const auto& lines = decoded.pjlLines;
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("SOURCETRAY") != std::string::npos; }));
  auto media = std::find(lines.begin(), lines.end(), "@PJL SET MEDIATYPE=GLOSSY\n");
  // Guards both the dereference and the look at the next line: MEDIATYPE must be present and must
  // not be the last line.
  ASSERT_TRUE(media != lines.end() && media + 1 != lines.end());
  // FIDELITY has to follow MEDIATYPE directly, so no other line, not even an empty one, stands
  // between them.
  EXPECT_EQ(media[1], "@PJL SET FIDELITY=TRUE\n");
}

// For owner and title, nullopt leaves the environment variable unset while "" sets it to nothing;
// both must give no name lines. `eoj` is the name at the end of the job, which follows the title
// only: the row with just an owner expects none.
struct NamesCase {
  const char* name;
  std::optional<std::string> owner;
  std::optional<std::string> title;
  std::vector<std::string> lines;  // the lines between "@PJL \n" and the PAPER line
  std::optional<std::string> eoj;
};

TEST(FilterJob, OwnerAndTitleNameTheJobWithControlBytesDropped) {
  // The limit of 80 counts bytes, not characters. An owner of 78 letters plus a two-byte character
  // fills it exactly, so that character stays and the z after it goes. A title of 79 letters plus
  // the same character would need 81, so the whole character is dropped and 79 bytes remain.
  // Filtering comes before counting: 100 control bytes ahead of 90 letters still leave 80 letters.
  const NamesCase cases[] = {
      {"unset", std::nullopt, std::nullopt, {}, std::nullopt},
      {"empty", "", "", {}, std::nullopt},
      {"both",
       "alice",
       "report.pdf",
       {"@PJL SET USERNAME=\"alice\"\n", "@PJL SET JOBNAME=\"report.pdf\"\n",
        "@PJL SET LOGINUSER=\"alice\"\n", "@PJL JOB NAME=\"report.pdf\"\n"},
       "report.pdf"},
      {"owner only",
       "bob",
       std::nullopt,
       {"@PJL SET USERNAME=\"bob\"\n", "@PJL SET LOGINUSER=\"bob\"\n"},
       std::nullopt},
      {"title only",
       std::nullopt,
       "memo",
       {"@PJL SET JOBNAME=\"memo\"\n", "@PJL JOB NAME=\"memo\"\n"},
       "memo"},
      // Tab and the bytes 32-255 stay, except the double quote.
      {"control bytes and quotes dropped",
       "e\x1b[2Jve\"l",
       "a\"b\r\nc\x1b%-12345Xd\te\x7f\xc3\xa9\x01",
       {"@PJL SET USERNAME=\"e[2Jvel\"\n", "@PJL SET JOBNAME=\"abc%-12345Xd\te\x7f\xc3\xa9\"\n",
        "@PJL SET LOGINUSER=\"e[2Jvel\"\n", "@PJL JOB NAME=\"abc%-12345Xd\te\x7f\xc3\xa9\"\n"},
       "abc%-12345Xd\te\x7f\xc3\xa9"},
      // At most 80 bytes of what is kept, cut before a character that
      // would not fit whole.
      {"a title of 120000 bytes", "carol", std::string(120000, 'x'),
       {"@PJL SET USERNAME=\"carol\"\n", "@PJL SET JOBNAME=\"" + std::string(80, 'x') + "\"\n",
        "@PJL SET LOGINUSER=\"carol\"\n", "@PJL JOB NAME=\"" + std::string(80, 'x') + "\"\n"},
       std::string(80, 'x')},
      {"a character across the 80th byte", std::string(78, 'b') + "\xc3\xa9z", std::string(79, 't') + "\xc3\xa9",
       {"@PJL SET USERNAME=\"" + std::string(78, 'b') + "\xc3\xa9\"\n",
        "@PJL SET JOBNAME=\"" + std::string(79, 't') + "\"\n",
        "@PJL SET LOGINUSER=\"" + std::string(78, 'b') + "\xc3\xa9\"\n",
        "@PJL JOB NAME=\"" + std::string(79, 't') + "\"\n"},
       std::string(79, 't')},
      {"dropped bytes do not count", std::nullopt, std::string(100, '\x01') + std::string(90, 'y'),
       {"@PJL SET JOBNAME=\"" + std::string(80, 'y') + "\"\n", "@PJL JOB NAME=\"" + std::string(80, 'y') + "\"\n"},
       std::string(80, 'y')},
  };
  FilterSetup setup("", "A4: 4 2\n");
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job = JobOf(4, 2);
    // The reference gets the raw names, as the filter does through its environment, and has to
    // clean them by itself. The literal lines in the table check both results independently.
    job.owner = c.owner;
    job.title = c.title;
    auto decoded = ExpectJob(setup, job, {qxref::Strokes(4, 2)}, {{"OWNER", c.owner}, {"TITLE", c.title}});
    // Room for the opening line, the name lines and the PAPER line, so the ranges and indexes
    // below stay valid.
    ASSERT_GE(decoded.pjlLines.size(), c.lines.size() + 2);
    EXPECT_EQ(decoded.pjlLines[0], "@PJL \n");
    EXPECT_EQ(std::vector<std::string>(decoded.pjlLines.begin() + 1,
                                       decoded.pjlLines.begin() + 1 + c.lines.size()),
              c.lines);
    // PAPER directly after the expected names proves that no further name line was written. With
    // four name lines it stands at index 5, with none at index 1.
    EXPECT_EQ(decoded.pjlLines[1 + c.lines.size()], "@PJL SET PAPER=A4\n");
    EXPECT_EQ(decoded.eojName, c.eoj);
  }
}

// Works without the reference job: offsets and values are written out here, so a mistake shared by
// filter and reference would still show in the header.
TEST(FilterJob, PageHeaderDescribesGrayAndColourPages) {
  struct {
    const char* mode;
    // The bytes per line follow from the width of 200 pixels: 200 * 3 = 600 in colour and 200 * 1
    // in mono.
    std::uint32_t bitsPerPixel, bytesPerLine, colorSpace, numColors;
  } const cases[] = {{"FullColor", 24, 600, 19, 3}, {"Mono", 8, 200, 18, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FilterSetup setup(std::string("QXMonoColor=") + c.mode + "\n", "A4: 200 3\n");
    auto result = setup.Run(Input({qxref::Gradient(200, 3)}));
    auto decoded = qxref::DecodeJob(result.out);
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.pages.size(), 1u);
    const qxref::Page& page = decoded.pages[0];
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 200}, {376, 3}, {384, 8},
        {388, c.bitsPerPixel}, {392, c.bytesPerLine}, {400, c.colorSpace}, {420, c.numColors}};
    // A copy in which each checked field is overwritten with zeros. Whatever is not zero at the
    // end is a byte this test does not know about.
    std::string rest = page.header;
    // The explicit length keeps the closing zero byte in the expected string, so the text must end
    // there and not run on.
    EXPECT_EQ(rest.substr(0, 10), std::string("PwgRaster\0", 10));
    EXPECT_EQ(rest.substr(128, 5), std::string("auto\0", 5));
    // Replaces nine bytes with nine zeros. The length must stay the same, or the offsets used
    // below would shift.
    rest.replace(0, 9, 9, '\0');
    rest.replace(128, 4, 4, '\0');
    for (auto [offset, value] : fields) {
      EXPECT_EQ(page.Field(offset), value) << "offset " << offset;
      rest.replace(offset, 4, 4, '\0');
    }
    // String equality also compares lengths, so this checks that the header is exactly 1796 bytes
    // long.
    EXPECT_EQ(rest, std::string(1796, '\0')) << "a byte outside the set fields is not 0";
  }
}

// An RGB pixel whose gray is `gray`.
std::vector<unsigned char> RgbForGray(unsigned char gray) {
  // Red and green stay at the wanted gray and the lowest blue that gives it is taken, so the pixel
  // need not be a neutral gray.
  for (int b = 0; b < 256; ++b) {
    if (qxref::GrayOf(gray, gray, static_cast<unsigned char>(b)) == gray) {
      return {gray, gray, static_cast<unsigned char>(b)};
    }
  }
  // Records the failure without leaving the calling test; the black pixel only lets it carry on.
  ADD_FAILURE() << "no pixel has the gray " << int{gray};
  return {0, 0, 0};
}

// The line encoder's cases are its own test's (rasterwrite_test); here one
// line of each kind the filter encodes, gray and colour.
TEST(FilterJob, LinesAreCompressedIntoRunsAndLiterals) {
  // The first byte of a record is the number of extra times the line repeats, here 0. In the mono
  // case, 2 and 10 then stand for three pixels of 10, and 255 opens a literal of two, 20 and 30.
  // In colour, 1 stands for two red pixels, and 0 for the single blue one that follows; the counts
  // are of pixels, not bytes.
  struct {
    const char* name;
    bool mono;
    std::vector<unsigned char> line;  // gray values in mono, RGB bytes in colour
    std::vector<unsigned char> record;
  } const cases[] = {
      {"mono: a repeat run then a literal tail of gray bytes", true, {10, 10, 10, 20, 30},
       {0, 2, 10, 255, 20, 30}},
      {"colour: pixels compared whole", false, {255, 0, 0, 255, 0, 0, 0, 0, 255},
       {0, 1, 255, 0, 0, 0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mono case lists one value per pixel, a colour case three: the nine colour bytes make a
    // line of 3 pixels.
    const int width = static_cast<int>(c.mono ? c.line.size() : c.line.size() / 3);
    Image page{width, 1, {}};
    for (unsigned char value : c.line) {
      // A gray value grows into three bytes, while a colour value is already one byte of a pixel.
      // Either way the image ends up with three bytes per pixel, as Image expects.
      auto rgb = c.mono ? RgbForGray(value) : std::vector<unsigned char>{value};
      page.rgb.insert(page.rgb.end(), rgb.begin(), rgb.end());
    }
    FilterSetup setup(c.mono ? "QXMonoColor=Mono\n" : "", "A4: " + std::to_string(width) + " 1\n");
    Job job = JobOf(width, 1);
    // Empty settings leave the filter in Auto, which is mode 2.
    job.colorMode = c.mono ? 0 : 2;
    auto decoded = ExpectJob(setup, job, {page});
    ASSERT_EQ(decoded.pages.size(), 1u);
    EXPECT_EQ(decoded.pages[0].records,
              std::vector<std::string>{std::string(c.record.begin(), c.record.end())});
  }
}

TEST(FilterJob, IdenticalNeighbourLinesShareRecordsOfAtMost256Lines) {
  const std::vector<unsigned char> a = {10, 20, 30}, b = {200, 100, 0};
  // Different colours, the same gray.
  const std::vector<unsigned char> blue100 = {0, 0, 100}, blue101 = {0, 0, 101};
  // The mono case below rests on these two colours having one gray. If the formula changed, this
  // would fail here rather than as a puzzling record count.
  ASSERT_EQ(qxref::GrayOf(0, 0, 100), qxref::GrayOf(0, 0, 101));
  // Each number in `repeats` is the lines in a record less one, so a byte reaches 255 for 256
  // lines. 300 lines thus split into 256 and 44, giving 255 and 43. In the mono case the RGB lines
  // differ but their grays do not, so the three lines must become one record with 2: merging has
  // to look at the converted line.
  struct {
    const char* name;
    bool mono;
    std::vector<std::vector<unsigned char>> lines;  // one pixel each, repeated across the line
    std::vector<int> repeats;
  } const cases[] = {
      {"300 lines: 256 then 44", false, std::vector(300, a), {255, 43}},
      {"exactly 256 lines: one record", false, std::vector(256, a), {255}},
      {"257 lines: a record of one follows", false, std::vector(257, a), {255, 0}},
      {"512 lines: two full records", false, std::vector(512, a), {255, 255}},
      {"two alike then one different", false, {a, a, b}, {1, 0}},
      {"alike lines apart are not merged", false, {a, b, a}, {0, 0, 0}},
      {"mono: lines of equal gray merge", true, {blue100, blue101, blue100}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int height = static_cast<int>(c.lines.size());
    Image page{3, height, {}};
    for (const auto& pixel : c.lines) {
      for (int x = 0; x < 3; ++x) page.rgb.insert(page.rgb.end(), pixel.begin(), pixel.end());
    }
    FilterSetup setup(c.mono ? "QXMonoColor=Mono\n" : "", "A4: 3 " + std::to_string(height) + "\n");
    Job job = JobOf(3, height);
    job.colorMode = c.mono ? 0 : 2;
    auto decoded = ExpectJob(setup, job, {page});
    ASSERT_EQ(decoded.pages.size(), 1u);
    std::vector<int> repeats;
    // Plain char may be signed, in which case a full record's 255 would read as -1 without the
    // cast.
    for (const auto& record : decoded.pages[0].records) repeats.push_back(static_cast<unsigned char>(record[0]));
    EXPECT_EQ(repeats, c.repeats);
  }
}

TEST(FilterJob, LongEdgeDuplexTurnsEverySecondWrittenPage) {
  const Image a = qxref::Gradient(7, 5), b = qxref::Strokes(7, 5), c = qxref::Noise(7, 5, 3);
  const Image white = qxref::White(7, 5);
  // This test leaves the model's PaperDimension untouched, so the sizes passed here must match the
  // bundled file and change along with it.
  auto chou = [](Job& j, const char* keyword, int width, int height) {
    j.pageSize = keyword;
    j.paperWidth = width;  // the bundled PaperDimension
    j.paperHeight = height;
  };
  // Turning counts written pages, not input pages: of a, white, c, white, b the filter writes a,
  // c, b, so c is second and turned while b is third and upright. Chou3 turns each page because of
  // the paper, and long-edge duplex neither cancels nor doubles that on the second page.
  struct {
    const char* name;
    std::string settings;
    // A std::function, unlike the pointer in ChoiceCase, because the envelope rows capture `chou`.
    std::function<void(Job&)> apply;
    std::vector<Image> pages;
    std::vector<bool> turned;  // per written page
  } const cases[] = {
      {"long edge", "QXDuplex=DuplexNoTumble\n", [](Job& j) { j.duplex = 2; }, {a, b, c},
       {false, true, false}},
      {"long edge, mono", "QXDuplex=DuplexNoTumble\nQXMonoColor=Mono\n",
       [](Job& j) { j.duplex = 2, j.colorMode = 0; }, {a, b}, {false, true}},
      {"skipped blank pages do not count", "QXDuplex=DuplexNoTumble\nQXSkipBlank=ON\n",
       [](Job& j) { j.duplex = 2, j.skipBlank = true; }, {a, white, c, white, b},
       {false, true, false}},
      {"short edge turns nothing", "QXDuplex=DuplexTumble\n", [](Job& j) { j.duplex = 1; }, {a, b},
       {false, false}},
      {"Chou3 turns every page", "QXDuplex=DuplexNoTumble\nPageSize=EnvChou3\n",
       [&](Job& j) { j.duplex = 2, chou(j, "EnvChou3", 340, 666); }, {a, b}, {true, true}},
      {"Chou4 turns every page", "PageSize=EnvChou4\n",
       [&](Job& j) { chou(j, "EnvChou4", 255, 581); }, {a, b}, {true, true}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // Lists each paper used in the table with the same raster, so one set of records fits
    // whichever PageSize a row selects.
    FilterSetup setup(t.settings, "A4: 7 5\nEnvChou3: 7 5\nEnvChou4: 7 5\n");
    Job job = JobOf(7, 5);
    t.apply(job);
    auto decoded = ExpectJob(setup, job, t.pages);
    // Rebuilds which input pages reach the output, so that page i of the decoded job can be
    // matched with its source image.
    std::vector<Image> written;
    for (const Image& page : t.pages) {
      if (!(job.skipBlank && page == white)) written.push_back(page);
    }
    // The loop below indexes by written page, so a new row needs exactly one `turned` entry for
    // each page that is not skipped.
    ASSERT_EQ(decoded.pages.size(), t.turned.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(decoded.pages[i].pixels, qxref::PrintedPixels(job, written[i], t.turned[i]))
          << "page " << i;
    }
  }
}

TEST(FilterJob, BlankPagesAreLeftOutOnlyWhenAskedAndWhollyWhite) {
  // The two near-white pages differ from white in a single byte, one at each end of the 60 bytes
  // of pixel data. A blank check that stops early or starts late would wrongly skip one of them,
  // and 254 shows that almost white does not count as white.
  Image lastByteOff = qxref::White(5, 4);
  lastByteOff.rgb.back() = 254;
  Image firstByteOff = qxref::White(5, 4);
  firstByteOff.rgb.front() = 0;
  const Image white = qxref::White(5, 4), text = qxref::Strokes(5, 4);
  // `printed` is the number of pages left in the output. When the only page is skipped, ExpectJob
  // still wants status 0, the usual ready message and the bytes the reference gives for a job
  // without printed pages.
  struct {
    const char* name;
    const char* skip;
    std::vector<Image> pages;
    std::size_t printed;
  } const cases[] = {
      {"off: a white page is printed", "OFF", {white}, 1},
      {"on: a white page adds no byte", "ON", {white}, 0},
      {"on: the last byte not white", "ON", {lastByteOff}, 1},
      {"on: the first byte not white", "ON", {firstByteOff}, 1},
      {"on: white between printed pages", "ON", {text, white, white, text}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterSetup setup(std::string("QXSkipBlank=") + c.skip + "\n", "A4: 5 4\n");
    Job job = JobOf(5, 4);
    job.skipBlank = std::string(c.skip) == "ON";
    auto decoded = ExpectJob(setup, job, c.pages);
    EXPECT_EQ(decoded.pages.size(), c.printed);
  }
}

TEST(FilterJob, PageSmallerThanFourBytesIsNeverSkipped) {
  // A single colour pixel is 3 bytes, just under the limit of 4, so this white page is printed
  // although skipping is on.
  FilterSetup setup("QXSkipBlank=ON\n", "A4: 1 1\n");
  Job job = JobOf(1, 1);
  job.skipBlank = true;  // the reference skips only pages of 4 bytes or more
  auto decoded = ExpectJob(setup, job, {qxref::White(1, 1)});
  EXPECT_EQ(decoded.pages.size(), 1u);
}

TEST(FilterJob, PagesWiderThan7200PixelsComeBackWhole) {
  // Both pages are wider than 7200 pixels, and with long-edge duplex the second is turned, so wide
  // lines are checked upright and turned, in colour and in gray.
  const std::vector<Image> pages = {qxref::Noise(7300, 3, 11), qxref::Strokes(7300, 3)};
  for (const char* mode : {"FullColor", "Mono"}) {
    SCOPED_TRACE(mode);
    FilterSetup setup(std::string("QXDuplex=DuplexNoTumble\nQXMonoColor=") + mode + "\n",
                      "A4: 7300 3\n");
    Job job = JobOf(7300, 3);
    job.duplex = 2;
    job.colorMode = std::string(mode) == "Mono" ? 0 : 1;
    auto decoded = ExpectJob(setup, job, pages);
    ASSERT_EQ(decoded.pages.size(), 2u);
    // Checks the width in the page header separately, so a page cut to a narrower width is
    // reported as such and not only as differing pixels.
    EXPECT_EQ(decoded.pages[0].Width(), 7300u);
    EXPECT_EQ(decoded.pages[0].pixels, qxref::PrintedPixels(job, pages[0], false));
    EXPECT_EQ(decoded.pages[1].pixels, qxref::PrintedPixels(job, pages[1], true));
  }
}

}  // namespace
