// SPDX-License-Identifier: Apache-2.0
// The job inspector from outside: what it prints about a whole job, where it
// finds the damage in a broken one, the page images it writes, and its
// command line. Jobs come from the tests' reference builder, so that every
// byte offset is known.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "jobref.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using qxref::Image;
using qxref::Job;

// Runs the inspector as a separate program on jobs whose layout is known, and compares its exit
// status, standard output and standard error. Ladder makes pages with predictable records,
// TwoPages cuts the resulting job into pieces, and PiecedJob::At turns a piece's index into the
// byte offset that the inspector must report. The tests cut, replace or append pieces to get
// cancelled and damaged jobs. Status 0 stands for an accepted job, 1 for a damaged one, and 2 for
// a wrong command line or a file or folder that cannot be used.
const std::string kInspector = QX_JOBINFO;

// The job goes to standard input; unless `args` names a file, the inspector reads it there and
// calls it "-" in its messages.
qxtest::RunResult Inspect(const std::string& job, std::vector<std::string> args = {}) {
  args.insert(args.begin(), kInspector);
  return qxtest::Run(args, {job, {}});
}

// A page whose every line differs from the next and holds six different
// pixels, all of whose bytes lie between 1 and 127: each line is one record
// of a single literal run.
Image Ladder(int seed) {
  Image image{6, 3, std::vector<unsigned char>(6 * 3 * 3)};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      unsigned char* p = image.Pixel(x, y);
      // The red byte grows by 10 per pixel, so no two neighbours are equal and no repeat run
      // forms. The largest value is 62 + seed, at x = 5 and y = 2, so a seed above 65 would leave
      // the range up to 127.
      p[0] = static_cast<unsigned char>(10 + 10 * x + y + seed);
      p[1] = static_cast<unsigned char>(20 + x + seed);
      p[2] = static_cast<unsigned char>(30 + y + seed);
    }
  }
  return image;
}

// A two-page job cut into the pieces the filter writes: [0] the job header,
// [1] page 1's header, [2..4] its three records, [5] page 2's header, [6..8]
// its records, [9] the trailer.
struct PiecedJob {
  // The settings the pieces were built from. Changing them does not change the pieces, which must
  // then be built again with JobPieces.
  Job job;
  std::vector<std::string> pieces;
  // Also the length of everything before the piece, so Bytes().substr(0, At(n)) is the job cut
  // just before piece n.
  std::size_t At(std::size_t piece) const {  // byte offset of a piece
    std::size_t at = 0;
    for (std::size_t i = 0; i < piece; ++i) at += pieces[i].size();
    return at;
  }
  std::string Bytes() const { return std::accumulate(pieces.begin(), pieces.end(), std::string()); }
};

PiecedJob TwoPages() {
  PiecedJob made;
  made.job.rasterWidth = 6;
  made.job.rasterHeight = 3;
  made.job.title = "Report";
  made.pieces = qxref::JobPieces(made.job, {Ladder(0), Ladder(1)});
  EXPECT_EQ(made.pieces.size(), 10u);
  return made;
}

TEST(QxJobInfo, DescribesTheSettingsAndPagesOfAWholeJob) {
  PiecedJob made = TwoPages();
  made.job.owner = "alice";
  made.job.colorMode = 0;
  made.job.duplex = 2;
  // Built again because the owner, colour mode and duplex were changed after TwoPages had made its
  // pieces.
  made.pieces = qxref::JobPieces(made.job, {Ladder(0), Ladder(1)});
  const std::string job = made.Bytes();
  auto result = Inspect(job);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The sizes of the three records of each page, without the page header. A gray page unpacks to 6
  // x 3 = 18 bytes, hence the 18.0 in the ratios.
  const std::size_t lines1 = made.At(5) - made.At(2), lines2 = made.At(9) - made.At(6);
  char pages[400];
  std::snprintf(pages, sizeof pages,
                "Page 1: 6 x 3 pixels, 595 x 842 points, sGray 8-bit, 300 x 300 dpi, %zu bytes"
                " compressed (%.1f:1)\n"
                "Page 2: 6 x 3 pixels, 595 x 842 points, sGray 8-bit, 300 x 300 dpi, %zu bytes"
                " compressed (%.1f:1)\n",
                lines1, 18.0 / lines1, lines2, 18.0 / lines2);
  EXPECT_EQ(result.out,
            "PJL header:\n"
            "  @PJL \n"
            "  @PJL SET USERNAME=\"alice\"\n"
            "  @PJL SET JOBNAME=\"Report\"\n"
            "  @PJL SET LOGINUSER=\"alice\"\n"
            "  @PJL JOB NAME=\"Report\"\n"
            "  @PJL SET PAPER=A4\n"
            "  @PJL SET BORDERLESS=OFF\n"
            "  @PJL SET JTTOPMARGIN=300\n"
            "  @PJL SET JTBOTMARGIN=300\n"
            "  @PJL SET JTLEFTMARGIN=300\n"
            "  @PJL SET JTRIGHTMARGIN=300\n"
            "  @PJL SET RENDERMODE=GRAYSCALE\n"
            "  @PJL SET PRINTQUALITY=NORMAL\n"
            "  @PJL SET DUPLEX=ON\n"
            "  @PJL SET MEDIATYPE=REGULAR\n"
            "  @PJL SET SOURCETRAY=AUTO\n"
            "  @PJL SET FIDELITY=TRUE\n"
            "  @PJL ENTER LANGUAGE=PWGRASTER\n" +
                std::string(pages) + "Trailer: EOJ NAME=\"Report\"\n" + "2 pages, " +
                std::to_string(job.size()) + " bytes: a whole job.\n");
}

TEST(QxJobInfo, JobsWithoutPagesOrNamesAndCancelledJobsAreAccepted) {
  const PiecedJob made = TwoPages();
  Job unnamed = made.job;
  // Without a title the trailer carries no name and is 18 bytes long, the number added in the
  // first case.
  unnamed.title.reset();
  // The expected endings spell this length out as 5768, so they must change along with
  // kCancelZeros.
  const std::string zeros(qxref::kCancelZeros, '\0');
  const std::string trailer = made.pieces[9];
  // Everything before the given piece: upTo(5) ends with page 1 complete, upTo(7) after the first
  // record of page 2, and upTo(2) after page 1's header with none of its lines.
  auto upTo = [&](std::size_t piece) { return made.Bytes().substr(0, made.At(piece)); };
  struct {
    const char* name;
    std::string job;
    std::string ending;  // the last line of the summary
  } const cases[] = {
      {"no page, no title", qxref::JobHeader(unnamed) + qxref::JobTrailer(unnamed),
       "0 pages, " + std::to_string(qxref::JobHeader(unnamed).size() + 18) + " bytes: a whole job."},
      {"cancelled between pages", upTo(5) + zeros + trailer,
       "1 page, " + std::to_string(made.At(5) + zeros.size() + trailer.size()) +
           " bytes: cancelled after 1 page (5768 zero bytes at byte " + std::to_string(made.At(5)) +
           ")."},
      {"cancelled inside page 2", upTo(7) + zeros + trailer,
       "2 pages, " + std::to_string(made.At(7) + zeros.size() + trailer.size()) +
           " bytes: cancelled in page 2 after 1 lines (5768 zero bytes at byte " +
           std::to_string(made.At(7)) + ")."},
      {"cancelled before page 1's lines", upTo(2) + zeros + trailer,
       "1 page, " + std::to_string(made.At(2) + zeros.size() + trailer.size()) +
           " bytes: cancelled in page 1 after 0 lines (5768 zero bytes at byte " +
           std::to_string(made.At(2)) + ")."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = Inspect(c.job);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Checked first because the subtraction below would wrap around if the output were shorter
    // than the ending and its line feed.
    ASSERT_GE(result.out.size(), c.ending.size() + 1);
    EXPECT_EQ(result.out.substr(result.out.size() - c.ending.size() - 1), c.ending + "\n");
  }
}

TEST(QxJobInfo, DamagedJobsAreRefusedAtTheByteOfTheDamage) {
  const PiecedJob made = TwoPages();
  const std::string whole = made.Bytes();
  // Pieces replaced, for the damaged lines and records.
  auto with = [&](std::size_t piece, std::string bytes) {
    // Works on a copy, so `made` keeps the undamaged offsets. They still hold in the damaged job
    // up to the start of the replaced piece.
    PiecedJob damaged = made;
    damaged.pieces[piece] = std::move(bytes);
    return damaged.Bytes();
  };
  const std::string line2 = made.pieces[3];  // 0, 251 (six literal pixels), 18 bytes
  // The first byte counts the extra lines the record stands for: 0 is one line, 1 is two. A
  // literal run of n pixels has the count byte 257 - n, so 251 is six pixels, 0xfa seven (21
  // bytes, too many for a line of 18) and 0xfd four.
  ASSERT_EQ(line2.size(), 20u);
  ASSERT_EQ(static_cast<unsigned char>(line2[1]), 251);
  std::string gray = made.pieces[1];
  gray[403] = 5;  // ColorSpace 5
  // The line that decodes too short goes on into the next record, which begins 0, 251, 12, 20, 32.
  // The 0 is read as a run of one pixel (251, 12, 20), the fifth of the line, and the 32 as a run
  // of 33 more, where only one fits. That is why its message speaks of too many bytes.
  struct {
    const char* name;
    std::string job;
    // Counted from the start of the job. For damage inside a record it may be the record's start
    // or the very byte: the unused count byte is reported at At(3) + 1, the line that is too long
    // at At(3).
    std::size_t offset;
    std::string problem;
  } const cases[] = {
      {"not a job", "hello", 0, "the job does not begin with the Universal Exit Language sequence"},
      {"no sync word", with(0, made.pieces[0].substr(0, made.pieces[0].size() - 4) + "RaS3"),
       made.At(1) - 4, "\"RaS2\" does not follow the PJL header"},
      {"page header cut short", whole.substr(0, made.At(5) + 100), made.At(5),
       "the header of page 2 is cut short: 100 of 1796 bytes"},
      {"page cut short in its lines", whole.substr(0, made.At(7) + 5), made.At(7) + 5,
       "the job ends inside page 2, in line 2 of 3"},
      {"a line that decodes too long",
       with(3, std::string("\0\xfa", 2) + line2.substr(2) + "\x01\x02\x03"), made.At(3),
       "page 1, line 2: the line decodes to more than 18 bytes"},
      // Two pixels short: the next record's first bytes are taken for runs of
      // this line, and the run after them is too long for it.
      {"a line that decodes too short", with(3, std::string("\0\xfd", 2) + line2.substr(2, 12)),
       made.At(3), "page 1, line 2: the line decodes to more than 18 bytes"},
      {"a count byte of 128", with(3, std::string("\0\x80", 2) + line2.substr(2)), made.At(3) + 1,
       "page 1, line 2: the count byte 128 is not used"},
      {"repeat counts adding up to more than the height",
       with(4, "\x01" + made.pieces[4].substr(1)), made.At(4),
       "page 1, line 3: the record stands for 2 lines, but the page has only 1 more"},
      {"repeat counts adding up to less than the height", with(4, ""), made.At(4),
       "page 1 ends after 2 of 3 lines"},
      {"a page header of no known colour space", with(1, gray), made.At(1),
       "page 1: the header describes neither 8-bit sGray nor 8-bit sRGB"},
      {"missing trailer", whole.substr(0, made.At(9)), made.At(9),
       "the job ends without its trailer, after page 2"},
      {"trailer cut short", whole.substr(0, whole.size() - 3), whole.size() - 9,
       "the trailer does not end with the Universal Exit Language sequence"},
      {"bytes after the trailer", whole + "\n", whole.size(), "bytes follow the trailer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = Inspect(c.job);
    EXPECT_EQ(result.status, 1);
    // Compares the whole of standard error, so a second message would fail as well.
    EXPECT_EQ(result.err, "qxjobinfo: -: byte " + std::to_string(c.offset) + ": " + c.problem + "\n");
  }
}

// A page image that was not written comes back as an empty string and fails the comparison with
// the expected image.
std::string ReadOrEmpty(const fs::path& path) {
  return fs::exists(path) ? qxtest::ReadFile(path) : std::string();
}

TEST(QxJobInfo, WritesEveryPageAsTheImageThePrinterGets) {
  qxtest::TempDir dir;
  Job job;
  job.rasterWidth = 7;
  job.rasterHeight = 5;
  job.duplex = 2;  // the second sheet goes out turned
  const Image a = qxref::Gradient(7, 5), b = qxref::Noise(7, 5, 4);
  // The folder "c" does not exist yet; the inspector has to make it.
  auto colour = Inspect(qxref::ExpectedJob(job, {a, b}), {"--pages", (dir.path() / "c").string()});
  EXPECT_EQ(colour.status, 0) << colour.err;
  EXPECT_EQ(ReadOrEmpty(dir.path() / "c" / "page-0001.ppm"), qxref::Ppm(a));
  // The image must come out as it stands in the job, that is turned, and not as the page was
  // before.
  EXPECT_EQ(ReadOrEmpty(dir.path() / "c" / "page-0002.ppm"), qxref::Ppm(qxref::Turned(b)));

  job.colorMode = 0;
  job.duplex = 0;
  auto gray = Inspect(qxref::ExpectedJob(job, {a}), {"--pages", (dir.path() / "g").string()});
  EXPECT_EQ(gray.status, 0) << gray.err;
  // A gray page is written as PGM with one byte per pixel, 35 for 7 x 5, and its name ends in
  // .pgm.
  const std::vector<unsigned char> pixels = qxref::GrayPixels(a);
  EXPECT_EQ(ReadOrEmpty(dir.path() / "g" / "page-0001.pgm"),
            "P5\n7 5\n255\n" + std::string(pixels.begin(), pixels.end()));
}

TEST(QxJobInfo, PageCutShortLeavesNoImageBehind) {
  qxtest::TempDir dir;
  const PiecedJob made = TwoPages();
  // Cut after the first of page 2's three lines: page 1's image is complete and stays, while the
  // one begun for page 2 must not.
  auto result = Inspect(made.Bytes().substr(0, made.At(7)), {"--pages", dir.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::exists(dir.path() / "page-0001.ppm"));
  EXPECT_FALSE(fs::exists(dir.path() / "page-0002.ppm"));
}

TEST(QxJobInfo, CommandLine) {
  qxtest::TempDir dir;
  const std::string job = TwoPages().Bytes();
  const fs::path file = dir.path() / "job";
  qxtest::WriteFile(file, job);
  const std::string usage = "usage: qxjobinfo [--pages DIR] [JOB]\n";

  // Standard input is empty here, so the description can only come from the named file.
  auto named = Inspect("", {file.string()});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, Inspect(job).out);
  EXPECT_EQ(Inspect(job, {"-"}).out, named.out);

  auto missing = Inspect("", {(dir.path() / "none").string()});
  // Status 2 keeps a job that cannot be opened apart from a damaged one, which gives 1.
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "qxjobinfo: " + (dir.path() / "none").string() +
                             ": No such file or directory\n");

  // Two jobs at once, an unknown option, and --pages without its folder.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"a", "b"}, {"--bogus"}, {"--pages"}}) {
    auto wrong = Inspect(job, args);
    EXPECT_EQ(wrong.status, 2) << args[0];
    // Only the start is compared, so more text may follow the usage line. Here it goes to standard
    // error; when asked for with --help it goes to standard output.
    EXPECT_EQ(wrong.err.substr(0, usage.size()), usage);
    EXPECT_EQ(wrong.out, "");
  }
  auto help = Inspect("", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, usage.size()), usage);

  // An ordinary file stands where the folder for the images should be.
  auto notAFolder = Inspect(job, {"--pages", file.string()});
  EXPECT_EQ(notAFolder.status, 2);
  EXPECT_NE(notAFolder.err.find("qxjobinfo: " + file.string()), std::string::npos);
}

}  // namespace
