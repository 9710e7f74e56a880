// SPDX-License-Identifier: Apache-2.0
// Copies through the print filter, from outside: the order of the sheets, the
// temporary page files under TMPDIR, and jobs whose temporary files, memory or
// standard output fail.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "jobref.h"

namespace {

namespace fs = std::filesystem;
using filtertest::Child;
using filtertest::FilesIn;
using filtertest::FilterSetup;
using filtertest::JobOf;
using filtertest::kReady;
using filtertest::Input;
using filtertest::SameBytes;
using qxref::Image;
using qxref::Job;

constexpr char kNoTempFile[] = "ERROR: Unable to create a temporay file\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// A failed output: one ERROR line, then the closing INFO line.
void ExpectOutputFailureReport(const std::string& err) {
  auto lines = Lines(err);
  ASSERT_EQ(lines.size(), 2u) << err;
  EXPECT_EQ(lines[0].rfind("ERROR: ", 0), 0u) << err;
  EXPECT_NE(lines[0].find("fail"), std::string::npos) << err;
  EXPECT_EQ(lines[1] + "\n", kReady);
}

TEST(FilterCopies, SheetOrderAndTemporaryFilesForEachCopySetting) {
  const Image a = qxref::Gradient(6, 4), b = qxref::Strokes(6, 4), c3 = qxref::Noise(6, 4, 3);
  const Image white = qxref::White(6, 4);
  enum Kept { kNothing, kEachPage, kTheSet };  // what a temporary file keeps
  struct {
    const char* name;
    int copies;
    const char* settings;  // the other settings
    void (*apply)(Job&);
    std::vector<Image> pages, sheets;
    Kept kept;
    std::vector<Image> firstSet;  // kTheSet: what prints without a file
  } const cases[] = {
      {"three uncollated copies", 3, "Collate=OFF\n", [](Job&) {}, {a, b}, {a, a, a, b, b, b}, kEachPage, {}},
      {"three collated copies: three sets in page order", 3, "Collate=ON\n", [](Job&) {}, {a, b},
       {a, b, a, b, a, b}, kTheSet, {a, b}},
      {"no copies", 0, "", [](Job&) {}, {a, b}, {a, b}, kNothing, {}},
      {"one copy", 1, "", [](Job&) {}, {a, b}, {a, b}, kNothing, {}},
      {"one collated copy", 1, "Collate=ON\n", [](Job&) {}, {a, b}, {a, b}, kNothing, {}},
      {"a negative number of copies", -5, "", [](Job&) {}, {a, b}, {a, b}, kNothing, {}},
      {"long-edge duplex turns every second sheet", 2, "QXDuplex=DuplexNoTumble\n",
       [](Job& j) { j.duplex = 2; }, {a, b}, {a, a, b, b}, kEachPage, {}},
      {"every copy of a blank page is skipped", 2, "QXSkipBlank=ON\n",
       [](Job& j) { j.skipBlank = true; }, {white, a}, {white, white, a, a}, kEachPage, {}},
      {"collated duplex sets of an odd number of sheets get a white back side", 2,
       "Collate=ON\nQXDuplex=DuplexNoTumble\n", [](Job& j) { j.duplex = 2; }, {a, b, c3},
       {a, b, c3, white, a, b, c3}, kTheSet, {a, b, c3}},
      {"short-edge duplex too", 2, "Collate=ON\nQXDuplex=DuplexTumble\n", [](Job& j) { j.duplex = 1; },
       {a}, {a, white, a}, kTheSet, {a}},
      {"collated duplex sets of an even number of sheets follow each other", 3,
       "Collate=ON\nQXDuplex=DuplexNoTumble\n", [](Job& j) { j.duplex = 2; }, {a, b}, {a, b, a, b, a, b},
       kTheSet, {a, b}},
      {"a blank page left out of one set is left out of all", 2, "Collate=ON\nQXSkipBlank=ON\n",
       [](Job& j) { j.skipBlank = true; }, {a, white, b}, {a, b, a, b}, kTheSet, {a, b}},
      // The white back side is no page of the document: it is never left out.
      {"the back side after a set that lost a blank page", 2, "Collate=ON\nQXSkipBlank=ON\n"
       "QXDuplex=DuplexNoTumble\n", [](Job& j) { j.duplex = 2; }, {a, white}, {a, white, a}, kTheSet, {a}},
  };
  for (const auto& c : cases) {
    FilterSetup setup("Copies=" + std::to_string(c.copies) + "\n" + c.settings, "A4: 6 4\n");
    Job job = JobOf(6, 4);
    c.apply(job);
    fs::path notADir = setup.scratch() / "file";
    qxtest::WriteFile(notADir, "");
    // A temporary folder that cannot be used changes nothing in the output
    // of uncollated copies; collated ones lose their further sets.
    const std::pair<const char*, std::string> tmpdirs[] = {
        {"private", setup.tmpdir()}, {"missing", setup.scratch() / "missing"}, {"a file", notADir}};
    for (const auto& [kind, tmpdir] : tmpdirs) {
      SCOPED_TRACE(std::string(c.name) + ", TMPDIR " + kind);
      auto result = setup.Run(Input(c.pages), {{"TMPDIR", tmpdir}});
      const bool usable = tmpdir == setup.tmpdir();
      std::string warnings;
      if (c.kept == kEachPage && !usable) {
        for (std::size_t i = 0; i < c.pages.size(); ++i) warnings += kNoTempFile;
      }
      if (c.kept == kTheSet && !usable) {
        warnings = "ERROR: Unable to create a temporay file: only one set of the " + std::to_string(c.copies) +
                   " collated copies is printed\n";
      }
      const bool setLost = c.kept == kTheSet && !usable;
      EXPECT_EQ(result.status, setLost ? 1 : 0);
      EXPECT_EQ(result.err, warnings + kReady);
      EXPECT_TRUE(SameBytes(result.out, qxref::ExpectedJob(job, setLost ? c.firstSet : c.sheets)));
      EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
    }
  }
}

// The files that keep pages for copies have no name while the filter holds
// them: killed at any moment, it leaves nothing in TMPDIR. An empty TMPDIR is
// /tmp.
TEST(FilterCopies, PageFilesHaveNoNameAndArePrivate) {
  const struct {
    const char* name;
    const char* settings;
    bool emptyTmpdir;
  } cases[] = {
      {"uncollated copies", "Copies=2\n", false},
      {"collated copies", "Copies=2\nCollate=ON\n", false},
      {"uncollated copies, TMPDIR empty", "Copies=2\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterSetup setup(c.settings, "A4: 8 4\n");
    const Image a = qxref::Noise(8, 4, 9);
    const std::string page = qxref::Ppm(a);
    const fs::path folder = c.emptyTmpdir ? fs::path("/tmp") : setup.tmpdir();
    Child child(setup.Args(), {setup.Environment({{"TMPDIR", c.emptyTmpdir ? "" : setup.tmpdir().string()}})});
    // The file is made when the first page begins; the page is not complete yet.
    ASSERT_TRUE(child.Feed(page.substr(0, page.size() - 40)));
    ASSERT_TRUE(child.WaitUntil([&] { return child.OpenFilesIn(folder).size() == 1; }));
    const std::string file = child.OpenFilesIn(folder)[0];
    EXPECT_NE(file.find(" (deleted)"), std::string::npos) << file;
    EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
    struct stat info {};
    std::string fd;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd")) {
      std::error_code error;
      if (fs::read_symlink(entry.path(), error).string() == file) fd = entry.path();
    }
    ASSERT_EQ(::stat(fd.c_str(), &info), 0) << fd;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    child.Signal(SIGKILL);
    ASSERT_TRUE(child.Finish());
    EXPECT_EQ(child.status(), 128 + SIGKILL);
    EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
  }
}

// Collated copies whose set file cannot hold the set: the first set prints,
// the job says the others are lost and asks to be tried again.
TEST(FilterCopies, SetFileThatFailsPrintsOneSetAndStatus1) {
  FilterSetup setup("Copies=3\nCollate=ON\n", "A4: 20 30\n");
  const Image a = qxref::Noise(20, 30, 4), b = qxref::Noise(20, 30, 5);
  // The set file may not grow past 1000 bytes; a sheet is some 3600.
  filtertest::ChildOptions options{setup.Environment(), -1, 0, 1000};
  Child child(setup.Args(), options);
  ASSERT_TRUE(child.Feed(Input({a, b})));
  child.CloseInput();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 1);
  EXPECT_EQ(child.err(), std::string("ERROR: Writing the pages to the temporary file failed: "
                                     "only one set of the 3 collated copies is printed\n") + kReady);
  EXPECT_TRUE(SameBytes(child.out(), qxref::ExpectedJob(JobOf(20, 30), {a, b})));
}

TEST(FilterCopies, FailedWriteToThePageFileStillPrintsEveryCopy) {
  FilterSetup setup("Copies=3\n", "A4: 20 30\n");
  const Image a = qxref::Noise(20, 30, 4), b = qxref::Strokes(20, 30);
  // The page file may not grow past 1000 bytes; a page is 1800.
  filtertest::ChildOptions options{setup.Environment(), -1, 0, 1000};
  Child child(setup.Args(), options);
  ASSERT_TRUE(child.Feed(Input({a, b})));
  child.CloseInput();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);
  const std::string failed =
      "ERROR: Writing raster data to temporary file failed, the copies are printed from memory!\n";
  EXPECT_EQ(child.err(), failed + failed + kReady);
  EXPECT_TRUE(SameBytes(child.out(), qxref::ExpectedJob(JobOf(20, 30), {a, a, a, b, b, b})));
  EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
}

TEST(FilterCopies, TmpdirThatCannotBeWrittenStillPrintsEveryCopy) {
  FilterSetup setup("Copies=2\n", "A4: 6 4\n", qxtest::Reach::Everyone);
  const Image a = qxref::Gradient(6, 4), b = qxref::Noise(6, 4, 5);
  // The filter runs as a user who may read its files but not write TMPDIR.
  fs::permissions(setup.tmpdir(), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  filtertest::ChildOptions options{setup.Environment()};
  options.withoutRoot = true;
  Child child(setup.Args(), options);
  ASSERT_TRUE(child.Feed(Input({a, b})));
  child.CloseInput();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 0);
  EXPECT_EQ(child.err(), std::string(kNoTempFile) + kNoTempFile + kReady);
  EXPECT_TRUE(SameBytes(child.out(), qxref::ExpectedJob(JobOf(6, 4), {a, a, b, b})));
  EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
}

TEST(FilterCopies, CopyLostToLackOfMemoryEndsTheJobWithStatus1) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer cannot run under an address space limit";
#endif
  // A page of 30000 x 20000 pixels needs 1.8 GB, more than the limit allows.
  FilterSetup setup("", "A4: 30000 20000\n");
  filtertest::ChildOptions options{setup.Environment(), -1, rlim_t{1} << 30, 0};
  Child child(setup.Args(), options);
  ASSERT_TRUE(child.Feed("P6\n30000 20000\n255\n" + std::string(300, '\x7f')));
  child.CloseInput();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 1);
  EXPECT_EQ(child.err(), std::string("ERROR: Insufficient memory!\n") + kReady);
  Job job = JobOf(30000, 20000);
  EXPECT_TRUE(SameBytes(child.out(), qxref::JobHeader(job) + qxref::JobTrailer(job)));
}

// Reads from `fd` until `size` bytes have come; false if they never do.
bool ReadAtLeast(int fd, std::size_t size, std::string& into) {
  const auto deadline = Child::Clock::now() + Child::kPatience;
  while (into.size() < size && Child::Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
  }
  return into.size() >= size;
}

TEST(FilterCopies, OutputThatCannotBeWrittenEndsTheJobWithStatus1) {
  FilterSetup setup("Copies=3\n", "A4: 200 200\n");
  const std::vector<Image> pages = {qxref::Noise(200, 200, 1), qxref::Noise(200, 200, 2)};

  {
    SCOPED_TRACE("standard output is /dev/full");
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Child child(setup.Args(), {setup.Environment(), full});
    ::close(full);
    child.Feed(Input(pages));  // the filter stops reading once its output has failed
    child.CloseInput();
    ASSERT_TRUE(child.Finish());
    EXPECT_EQ(child.status(), 1);
    ExpectOutputFailureReport(child.err());
    EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
  }
  {
    SCOPED_TRACE("the reader closes the pipe early");
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    Child child(setup.Args(), {setup.Environment(), pipe[1]});
    ::close(pipe[1]);
    // The job is some 730 KB, far more than the pipe holds: once the reader
    // has gone after a single read, a write must fail.
    ASSERT_TRUE(child.Feed(qxref::Ppm(pages[0])));
    std::string got;
    ASSERT_TRUE(ReadAtLeast(pipe[0], 1, got));
    ::close(pipe[0]);
    child.Feed(qxref::Ppm(pages[1]));
    child.CloseInput();
    ASSERT_TRUE(child.Finish());
    EXPECT_EQ(child.status(), 1);
    ExpectOutputFailureReport(child.err());
    EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
  }
}

TEST(FilterCopies, TrailerThatCannotBeWrittenEndsTheJobWithStatus1) {
  FilterSetup setup("", "A4: 8 4\n");
  const Image a = qxref::Gradient(8, 4);
  const Job job = JobOf(8, 4);
  const std::string expected = qxref::ExpectedJob(job, {a});
  const std::size_t pageEnd = expected.size() - qxref::JobTrailer(job).size();
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  Child child(setup.Args(), {setup.Environment(), pipe[1]});
  ::close(pipe[1]);
  ASSERT_TRUE(child.Feed(qxref::Ppm(a)));
  // The page has gone out whole; the filter waits for the next one.
  std::string got;
  ASSERT_TRUE(ReadAtLeast(pipe[0], pageEnd, got));
  EXPECT_TRUE(SameBytes(got, expected.substr(0, pageEnd)));
  ::close(pipe[0]);
  child.CloseInput();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(child.status(), 1);
  ExpectOutputFailureReport(child.err());
}

// A job of 500 pages in two uncollated copies, streamed through a pipe: the
// filter's peak memory is that of a job of five pages, it holds the same
// descriptors from start to end (and at most one page file), and TMPDIR is
// empty afterwards.
TEST(FilterCopies, LongJobNeitherGrowsNorLeavesAnythingBehind) {
  constexpr int kPages = 500;
  constexpr int kWidth = 400, kHeight = 300;  // 360 KB per page image
  FilterSetup setup("Copies=2\n", "A4: 400 300\n");
  const Job job = JobOf(kWidth, kHeight);
  const std::vector<Image> kinds = {qxref::Strokes(kWidth, kHeight),
                                    qxref::Solid(kWidth, kHeight, 30, 60, 90),
                                    qxref::White(kWidth, kHeight)};
  std::vector<std::string> ppms, sheets;
  for (const Image& kind : kinds) {
    ppms.push_back(qxref::Ppm(kind));
    std::string one = qxref::ExpectedJob(job, {kind, kind});
    sheets.push_back(one.substr(qxref::JobHeader(job).size(),
                                one.size() - qxref::JobHeader(job).size() -
                                    qxref::JobTrailer(job).size()));
  }

  struct Outcome {
    long peakKb = 0;
    std::vector<std::size_t> descriptors;  // sampled every 50 pages, page file aside
    std::size_t pageFiles = 0;             // the most page files open at a sample
  };
  auto run = [&](int pages) {
    Outcome outcome;
    std::string expected = qxref::JobHeader(job);
    Child child(setup.Args(), {setup.Environment()});
    for (int page = 0; page < pages; ++page) {
      EXPECT_TRUE(child.Feed(ppms[page % kinds.size()]));
      expected += sheets[page % kinds.size()];
      if (page % 50 != 49) continue;
      std::size_t pageFiles = 0, others = 0;
      for (const std::string& target : child.OpenDescriptors()) {
        // An empty target: the page file, closed while the list was read.
        if (target.empty() || target.rfind(setup.tmpdir().string() + "/", 0) == 0) {
          ++pageFiles;
        } else {
          ++others;
        }
      }
      outcome.descriptors.push_back(others);
      outcome.pageFiles = std::max(outcome.pageFiles, pageFiles);
    }
    expected += qxref::JobTrailer(job);
    child.CloseInput();
    EXPECT_TRUE(child.Finish());
    EXPECT_EQ(child.status(), 0);
    EXPECT_EQ(child.err(), kReady);
    EXPECT_TRUE(SameBytes(child.out(), expected));
    EXPECT_TRUE(FilesIn(setup.tmpdir()).empty());
    outcome.peakKb = child.peakKb();
    return outcome;
  };
  const Outcome shortJob = run(5);
  const Outcome longJob = run(kPages);
  std::printf("peak memory: %ld KB for 5 pages, %ld KB for %d pages; descriptors %zu and at most"
              " %zu page file\n", shortJob.peakKb, longJob.peakKb, kPages,
              longJob.descriptors.front(), longJob.pageFiles);
#if !defined(__SANITIZE_ADDRESS__)
  // Under the sanitizer the figure is mostly its own quarantine of freed memory.
  EXPECT_LE(longJob.peakKb, shortJob.peakKb + 512);
#endif
  ASSERT_EQ(longJob.descriptors.size(), kPages / 50u);
  for (std::size_t count : longJob.descriptors) EXPECT_EQ(count, longJob.descriptors.front());
  EXPECT_LE(longJob.pageFiles, 1u);
}

}  // namespace
