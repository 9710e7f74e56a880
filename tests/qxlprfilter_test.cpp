// SPDX-License-Identifier: Apache-2.0
// The LPRng input filter: its option, format and status rules, and the
// program run from outside on tiny pages (8 x 6 pixels), with Ghostscript
// itself or a stand-in that shows what it was asked to do.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <optional>

#include "filter_fixture.h"
#include "gzipdata.h"
#include "jobref.h"
#include "lprfilter/lproptions.h"
#include "lprfilter/lprstatus.h"
#include "lprfilter/qxlprfilter.h"
#include "base/uniquefd.h"
#include "pages/docformat.h"
#include "pages/jpegframe.h"
#include "pages/pngheader.h"
#include "pngimage.h"
#include "sandbox/filerules.h"
#include "settings/jobchoices.h"
#include "settings/paramtable.h"
#include "confinement.h"
#include "testutil.h"

using namespace qx::settings;
using namespace qx::pages;

namespace {

namespace fs = std::filesystem;
using qxtest::ReadFile;
using qxtest::RunResult;
using qxtest::WriteFile;

// --- rules -------------------------------------------------------------------

TEST(LprOptions, UserAndJobNameComeFromLprngsJoinedOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string user, title;
  } cases[] = {
      {"what LPRng passes by default",
       {"-Aroot@localhost+941", "-CA", "-D2026-12-15-08:47:00.464", "-Ff", "-Hlocalhost",
        "-JMy Job", "-Ndoc.txt", "-Pq1", "-Qq1", "-aacct", "-b6", "-d/var/spool/lpd/q1", "-j941",
        "-l66", "-nroot", "-sstatus", "-w80", "-x0", "-y0", "acct"},
       "root", "My Job"},
      {"no job name: the file name", {"-nalice", "-Nreport.pdf"}, "alice", "report.pdf"},
      {"an empty job name: the file name", {"-J", "-Nreport.pdf", "-nbob"}, "bob", "report.pdf"},
      {"bare words and lone dashes are not options", {"alice", "-", "-n", "-Jx y"}, "", "x y"},
      {"the last of a repeated option", {"-nfirst", "-nsecond"}, "second", ""},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
    LprJobOptions options = ParseLprOptions(argv);
    EXPECT_EQ(options.user, c.user) << c.name;
    EXPECT_EQ(options.title, c.title) << c.name;
  }
}

TEST(LprOptions, JobChoicesComeFromEveryZOptionSplitAtCommas) {
  std::vector<std::string> args{"-nroot", "-Zcopies=2,sides=one-sided", "-Z", "-Zmedia=A4,,", "acct"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  LprJobOptions options = ParseLprOptions(argv);
  EXPECT_EQ(options.choices.asked(), (std::vector<std::string>{"copies=2", "sides=one-sided", "media=A4"}));
  const std::vector<JobChoice> typed(options.choices.choices().begin(), options.choices.choices().end());
  EXPECT_EQ(typed, (std::vector<JobChoice>{{kRowCopies, 2}, {kRowDuplex, 0}, {kRowPageSize, 0}}));
}

TEST(DocFormat, KindIsToldByTheFirstBytes) {
  struct Case {
    std::string head;
    DocFormat format;
  } cases[] = {
      {"", DocFormat::kEmpty},
      {"P6\n8 6\n255\n", DocFormat::kPpm},
      {"P6# comment\n", DocFormat::kPpm},
      {"P6 8 6 255 ", DocFormat::kPpm},
      {std::string("P5\n2 1\n255\n\0\xFF", 13), DocFormat::kUnknown},  // gray PGM: not the filter's input
      {"P6x", DocFormat::kText},
      {"%!PS-Adobe-3.0\n", DocFormat::kPostScript},
      {"\004%!PS\n", DocFormat::kPostScript},
      {"\xC5\xD0\xD3\xC6 binary EPS", DocFormat::kPostScript},
      {"%PDF-1.7\n", DocFormat::kPdf},
      {std::string(100, 'x') + "%PDF-1.4\n", DocFormat::kPdf},
      {std::string(kFormatHeadSize, 'x') + "%PDF-1.4\n", DocFormat::kText},
      {"Dear printer,\n", DocFormat::kText},
      {"tabs\tform feeds\f, escapes \x1B[1m and UTF-8 \xC3\xA9\r\n", DocFormat::kText},
      {"a NUL\n" + std::string(1, '\0'), DocFormat::kUnknown},
      {"a bell \a", DocFormat::kUnknown},
      {"\x1F\x8B\x08\x00 compressed", DocFormat::kGzip},
      {"\xFF\xD8\xFF\xE0\x00\x10JFIF", DocFormat::kJpeg},
      {"\x89PNG\r\n\x1A\n", DocFormat::kPng},
      {"\x89PNG\r\n\x1A", DocFormat::kUnknown},  // the signature cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SniffFormat(c.head), c.format) << c.head.substr(0, 20);
  }
}

// A JPEG's frame size is found past the segments before it, and its end
// only after its scan; a file cut short, or with no frame, has none.
TEST(JpegMarkers, FrameSizeAndEndAreReadFromTheMarkers) {
  const std::string start = "\xFF\xD8";
  const std::string app0 = std::string("\xFF\xE0\x00\x10JFIF\x00", 9) + std::string(9, '\x01');
  const std::string fill = "\xFF\xFF";  // fill bytes before a marker
  const std::string frame = std::string("\xFF\xC2\x00\x11\x08\x01\x2C\x02\x58\x03", 10) + std::string(9, '\x11');
  const std::string scan = std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) +
                           std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7);  // stuffed byte, restart marker
  const std::string end = "\xFF\xD9";
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::pair<unsigned, unsigned>> size;  // width, height
    bool hasEnd;
  } cases[] = {
      {"whole", start + app0 + fill + frame + scan + end, std::pair{600u, 300u}, true},
      {"cut in its scan", start + app0 + frame + scan.substr(0, 14), std::pair{600u, 300u}, false},
      {"cut before its frame", start + app0.substr(0, 6), std::nullopt, false},
      {"an end before any scan", start + end, std::nullopt, false},
      {"no JPEG", "\x89PNG\r\n\x1A\n", std::nullopt, false},
  };
  qxtest::TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.path() / "image.jpg", c.bytes);
    qx::base::UniqueFd file(::open((dir.path() / "image.jpg").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    const std::optional<ImageSize> size = JpegFrameSize(file.get());
    EXPECT_EQ(size.has_value(), c.size.has_value()) << c.name;
    if (size && c.size) {
      EXPECT_EQ(size->width, c.size->first) << c.name;
      EXPECT_EQ(size->height, c.size->second) << c.name;
    }
    EXPECT_EQ(JpegHasEnd(file.get()), c.hasEnd) << c.name;
  }
}

// A PNG's header gives its size and the bytes of one unpacked line at its
// depth and channels; a file that is no PNG, is cut in its header, or
// whose header PNG does not allow, has none.
TEST(PngHeader, SizeAndLineBytesAreReadFromTheHeader) {
  const auto header = [](std::uint32_t width, std::uint32_t height, int depth, int colourType) {
    std::string data;
    pngtest::PutBig32(&data, width);
    pngtest::PutBig32(&data, height);
    data += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    return "\x89PNG\r\n\x1A\n" + pngtest::Chunk("IHDR", data);
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::pair<ImageSize, std::uint64_t>> found;  // size, bytes of a line
  } cases[] = {
      {"8-bit RGB, the size that was taken for damaged", pngtest::OneColourPng(30000, 30000, 0, 0, 0),
       std::pair{ImageSize{30000, 30000}, 90000u}},
      {"16-bit RGB and alpha", header(3, 2, 16, pngtest::kRgbAlpha), std::pair{ImageSize{3, 2}, 24u}},
      {"1-bit gray, a line not a whole byte", header(9, 1, 1, 0), std::pair{ImageSize{9, 1}, 2u}},
      {"4-bit palette", header(5, 4, 4, 3), std::pair{ImageSize{5, 4}, 3u}},
      {"8-bit gray and alpha at the largest size",
       header(0x7FFFFFFF, 0x7FFFFFFF, 8, pngtest::kGrayAlpha),
       std::pair{ImageSize{0x7FFFFFFF, 0x7FFFFFFF}, 0xFFFFFFFEu}},
      {"a width beyond PNG's", header(0x80000000u, 1, 8, 0), std::nullopt},
      {"no height", header(1, 0, 8, 0), std::nullopt},
      {"RGB at 4 bits", header(1, 1, 4, pngtest::kRgb), std::nullopt},
      {"palette at 16 bits", header(1, 1, 16, 3), std::nullopt},
      {"an unknown colour type", header(1, 1, 8, 5), std::nullopt},
      {"cut in its header", header(1, 1, 8, 0).substr(0, 25), std::nullopt},
      {"a JPEG", "\xFF\xD8\xFF\xE0" + std::string(30, '\0'), std::nullopt},
  };
  qxtest::TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.path() / "image.png", c.bytes);
    qx::base::UniqueFd file(::open((dir.path() / "image.png").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    const std::optional<PngHeader> found = PngHeaderOf(file.get());
    EXPECT_EQ(found.has_value(), c.found.has_value()) << c.name;
    if (found && c.found) {
      EXPECT_EQ(found->size.width, c.found->first.width) << c.name;
      EXPECT_EQ(found->size.height, c.found->first.height) << c.name;
      EXPECT_EQ(found->lineBytes, c.found->second) << c.name;
      EXPECT_EQ(found->RasterMb(), (c.found->second * c.found->first.height + (1u << 20) - 1) >> 20) << c.name;
    }
  }
}

int Exited(int code) { return code << 8; }
int Killed(int signal) { return signal; }

TEST(LprStatus, EveryEndingMapsToWhatLprngShouldDoWithTheJob) {
  struct Case {
    const char* name;
    JobEnd end;  // cancelled, filter, rendered, renderer, renderer stopped by the wrapper, no page, page late
    int status;
    bool rendererFailed;
  } cases[] = {
      {"printed", {false, Exited(0), false, 0, false}, kLprDone, false},
      {"printed from a rendered document", {false, Exited(0), true, Exited(0), false}, kLprDone, false},
      {"no page, output failed or out of memory", {false, Exited(1), false, 0, false}, kLprRetry, false},
      {"settings file broken", {false, Exited(5), false, 0, false}, kLprHold, false},
      {"paper missing", {false, Exited(7), true, Exited(0), false}, kLprHold, false},
      {"filter could not be started", {false, Exited(127), false, 0, false}, kLprHold, false},
      {"filter killed", {false, Killed(SIGKILL), false, 0, false}, kLprRetry, false},
      {"cancelled", {true, Exited(0), true, Killed(SIGKILL), true}, kLprRetry, false},
      {"renderer failed: pages before it printed", {false, Exited(0), true, Exited(1), false}, kLprAbort, true},
      {"renderer failed: no page", {false, Exited(1), true, Exited(1), false}, kLprAbort, true},
      {"renderer killed on its own", {false, Exited(0), true, Killed(SIGKILL), false}, kLprRetry, true},
      {"renderer terminated by another", {false, Exited(0), true, Killed(SIGTERM), false}, kLprRetry, true},
      {"renderer ended by SIGPIPE: the filter's output failed",
       {false, Exited(1), true, Killed(SIGPIPE), false}, kLprRetry, false},
      {"renderer stopped by the wrapper after the filter",
       {false, Exited(0), true, Killed(SIGKILL), true}, kLprDone, false},
      {"broken settings outweigh the renderer", {false, Exited(5), true, Exited(1), false}, kLprHold, true},
      {"page images damaged", {false, Exited(15), false, 0, false}, kLprAbort, false},
      {"rendered page images damaged", {false, Exited(15), true, Exited(0), false}, kLprAbort, false},
      {"renderer killed on its own cuts its page short",
       {false, Exited(15), true, Killed(SIGKILL), false}, kLprRetry, true},
      {"renderer ended well without a page", {false, 0, true, Exited(0), false, true}, kLprAbort, false},
      {"renderer failed without a page", {false, 0, true, Exited(1), false, true}, kLprAbort, true},
      {"renderer could not be run", {false, 0, true, Exited(127), false, true}, kLprRetry, true},
      {"cancelled before the first page", {true, 0, true, Killed(SIGKILL), true, true}, kLprRetry, false},
      // The document passed a limit: it would pass it again.
      {"processor time", {false, Exited(0), true, Killed(SIGXCPU), false}, kLprAbort, true},
      {"processor time before the first page", {false, 0, true, Killed(SIGXCPU), false, true}, kLprAbort, true},
      {"file size", {false, Exited(0), true, Killed(SIGXFSZ), false}, kLprAbort, true},
      {"memory", {false, Exited(0), true, Exited(3), false}, kLprAbort, true},
      {"first page late", {false, 0, true, Killed(SIGKILL), true, true, true}, kLprAbort, false},
      {"a later page late: the filter says so", {false, Exited(16), true, Killed(SIGKILL), true}, kLprAbort, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LprStatusFor(c.end), c.status) << c.name;
    EXPECT_EQ(RendererFailed(c.end), c.rendererFailed) << c.name;
  }
}

TEST(LprFilterModel, ModelComesFromTheProgramName) {
  std::string longest(kModelNameMax, 'm');
  struct Case {
    std::string program, model;
  } cases[] = {
      {"qxlprfilter_qv7400", "qv7400"},
      {"/usr/bin/qxlprfilter_qv7400", "qv7400"},
      {"qxlprfilter_" + longest, longest},
      {"qxlprfilter_" + longest + "m", ""},
      {"qxlprfilter", ""},
      {"qxlprfilter_", ""},
      {"rastertoquorvex", ""},
      {"qxlprfilter_.hidden", ""},
      {"qxlprfilter_two words", ""},
      {"qxlprfilter_../qv7400", ""},  // the name's last part is "qv7400": no prefix
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(LprFilterModel(c.program.c_str()), c.model) << c.program;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), !c.model.empty()) << c.program << ": " << err;
  }
}

// The renderer hands pages over only through a page channel; on anything
// else it says what it is for instead of failing inside Ghostscript.
TEST(Renderer, RefusesAnOutputThatIsNotAPageChannel) {
  QX_SKIP_IF_MISSING(qxtest::RendererMissing());
  RunResult result = qxtest::Run({qxtest::TestBin("qxrender").string(), "-q", "-dSAFER", "-"}, {"%!PS\nshowpage\n", {}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qxrender: standard output is not a page channel (a UNIX socket of records); "
                        "qxlprfilter and quorvex-printer-app run this program\n");
}

// --- the program ---------------------------------------------------------------

constexpr int kWidth = 8, kHeight = 6;

// A model whose A4 pages are 8 x 6 pixels, and the wrapper linked under its name.
class LprFilterProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.CopyBundledModel();
    WriteFile(model_.File("paperinf"), "QV7400 paperinf 300dpi RGB24\nA4:\t" + std::to_string(kWidth) +
                                            "\t" + std::to_string(kHeight) + "\n");
    // The wrapper runs the filter and the renderer from its own folder: a
    // copy of it (a link would lead back to the build's folder), with them
    // beside it.
    program_ = scratch_.path() / ("qxlprfilter_" + model_.name());
    fs::copy_file(qxtest::TestBin("qxlprfilter"), program_);
    fs::create_symlink(qxtest::TestBin("rastertoquorvex"), scratch_.path() / "rastertoquorvex");
    fs::create_symlink(qxtest::TestBin("qxrender"), Renderer());
    fs::create_directory(Bin());
    tmp_ = scratch_.path() / "tmp";
    fs::create_directory(Tmp());
  }

  fs::path Bin() const { return scratch_.path() / "bin"; }
  // The wrapper's TMPDIR.
  const fs::path& Tmp() const { return tmp_; }

  // The renderer beside the wrapper: the real one unless replaced.
  fs::path Renderer() const { return scratch_.path() / "qxrender"; }
  // A stand-in for the renderer, confined as the renderer is: it does what
  // `commands` say (tests/standin_renderer.cpp), its pages going over the
  // page channel as the renderer's would.
  void FakeRenderer(const std::string& commands) {
    fs::remove(Renderer());
    fs::create_symlink(qxtest::TestBin("qxtest_renderer"), Renderer());
    rendererCommands_ = commands;
  }
  // A stand-in for the image converter `name`, confined as the converter
  // is, doing what `commands` say (tests/standin_renderer.cpp).
  void FakeConverter(const std::string& name, const std::string& commands) {
    fs::remove(Bin() / name);
    fs::create_symlink(qxtest::TestBin("qxtest_renderer"), Bin() / name);
    converterCommands_ = commands;
  }
  // A stand-in for another program the wrapper runs.
  void FakeProgram(const std::string& name, const std::string& body) const {
    WriteFile(Bin() / name, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
    fs::permissions(Bin() / name, fs::perms::owner_all);
  }

  // PATH: the stand-ins' folder first, then `more`.
  qxtest::EnvChanges Env(const std::string& more = "") const {
    return {{"PATH", Bin().string() + (more.empty() ? "" : ":" + more)}, {"TMPDIR", Tmp().string()},
            {"OWNER", std::nullopt}, {"TITLE", std::nullopt}, {"QXTEST_RENDERER", rendererCommands_},
            {"QXTEST_CONVERTER", converterCommands_}};
  }

  std::vector<std::string> Command(const std::vector<std::string>& options = {"-nalice", "-Jreport"}) const {
    std::vector<std::string> argv{program_.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), queueOptions_.begin(), queueOptions_.end());
    return argv;
  }

  // Standard input a pipe, which the wrapper copies before rendering.
  RunResult RunPiped(const std::string& input, const std::string& morePath = "") const {
    return qxtest::Run(Command(), {input, Env(morePath)});
  }

  // Standard input a regular file, as LPRng gives it.
  RunResult RunOnFile(const std::string& input, const std::string& morePath = "") const {
    fs::path document = scratch_.path() / "document";
    WriteFile(document, input);
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$DOCUMENT\""};
    std::vector<std::string> command = Command();
    argv.insert(argv.end(), command.begin(), command.end());
    qxtest::EnvChanges env = Env(morePath);
    env.push_back({"DOCUMENT", document.string()});
    return qxtest::Run(argv, {"", env});
  }

  qxref::Job TinyJob() const {
    qxref::Job job;
    job.owner = "alice";
    job.title = "report";
    job.rasterWidth = kWidth;
    job.rasterHeight = kHeight;
    return job;
  }

  qxtest::ScopedModel model_;
  qxtest::TempDir scratch_;
  fs::path program_;
  std::string rendererCommands_;
  std::string converterCommands_;
  std::vector<std::string> queueOptions_;  // from the printcap's filter line
  fs::path tmp_;
};

std::string PpmPages(const std::vector<qxref::Image>& pages) {
  std::string ppm;
  for (const qxref::Image& page : pages) ppm += qxref::Ppm(page);
  return ppm;
}

TEST_F(LprFilterProgram, PpmPagesGoToTheFilterUntouchedWithTheJobsNames) {
  std::vector<qxref::Image> pages{qxref::Gradient(kWidth, kHeight), qxref::Noise(kWidth, kHeight, 7)};
  std::string expected = qxref::ExpectedJob(TinyJob(), pages);
  for (bool piped : {false, true}) {
    RunResult result = piped ? RunPiped(PpmPages(pages)) : RunOnFile(PpmPages(pages));
    EXPECT_EQ(result.status, kLprDone) << result.err;
    EXPECT_TRUE(result.out == expected) << (piped ? "piped" : "from a file");
    EXPECT_EQ(result.err.find("rendering"), std::string::npos) << "PPM was rendered: " << result.err;
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

TEST_F(LprFilterProgram, RendererIsAskedForThePapersRasterSizeAndGetsTheDocument) {
  // The stand-in shows its arguments and input, and renders one white page.
  FakeRenderer("args\ndocument\npage 8 6 255\n");
  const std::string pdf = "%PDF-1.4\nnot really a document\n";
  for (bool piped : {false, true}) {
    RunResult result = piped ? RunPiped(pdf) : RunOnFile(pdf);
    EXPECT_EQ(result.status, kLprDone) << result.err;
    EXPECT_TRUE(result.out == qxref::ExpectedJob(TinyJob(), {qxref::White(kWidth, kHeight)}));
    for (const char* arg : {"-dSAFER", "-r300", "-g8x6", "-dFIXEDMEDIA", "-sstdout=%stderr", "/dev/stdin"}) {
      EXPECT_NE(result.err.find(std::string("arg: ") + arg + "\n"), std::string::npos) << arg << " missing from:\n"
                                                                                        << result.err;
    }
    EXPECT_NE(result.err.find("document<<" + pdf + ">>document"), std::string::npos)
        << (piped ? "piped" : "from a file") << "\n" << result.err;
  }
  EXPECT_TRUE(fs::is_empty(Tmp())) << "the copy of the piped job was left behind";
}

TEST_F(LprFilterProgram, FailuresEndWithTheStatusLprngActsOn) {
  const std::string page = "page 8 6 0\n";
  struct Case {
    const char* name;
    std::string renderer;  // the stand-in's body; empty: none
    std::string input;
    std::function<void(const qxtest::ScopedModel&)> breakModel;
    int status;
    std::string message;
    bool printsAJob;
  } cases[] = {
      {"renderer fails after a page", page + "exit 1\n", "%!PS\n", nullptr, kLprAbort,
       "ERROR: Ghostscript could not render the document (exit status 1)", true},
      {"renderer fails at once", "exit 1\n", "%!PS\n", nullptr, kLprAbort,
       "ERROR: Ghostscript could not render the document (exit status 1)", false},
      {"no format it knows", page, std::string("\x01\x02\0binary", 9), nullptr, kLprAbort,
       "ERROR: the job is neither PDF, PostScript, text, a JPEG or PNG image nor PPM page images", false},
      {"gzip data that cannot be unpacked", page, "\x1F\x8B garbage", nullptr, kLprAbort,
       "ERROR: unpacking the gzip-compressed job: the data is damaged", false},
      {"empty job", page, "", nullptr, kLprAbort, "ERROR: the job is empty", false},
      {"settings file missing", page, "%!PS\n",
       [](const qxtest::ScopedModel& m) { fs::remove(m.RcFile()); }, kLprHold,
       "ERROR: cannot open the settings file", false},
      {"paper not in the paper info file", page, "%!PS\n",
       [](const qxtest::ScopedModel& m) {
         WriteFile(m.File("paperinf"), "QV7400 paperinf 300dpi RGB24\nLetter: 8 6\n");
       },
       kLprHold, ") cannot be used (status 7); the job is held", false},
  };
  // The real gzip, on the test's own PATH.
  fs::create_symlink(fs::canonical("/bin/gzip"), Bin() / "gzip");
  for (const Case& c : cases) {
    model_.CopyBundledModel();
    WriteFile(model_.File("paperinf"), "QV7400 paperinf 300dpi RGB24\nA4: 8 6\n");
    if (c.breakModel) c.breakModel(model_);
    fs::remove(Renderer());
    if (!c.renderer.empty()) FakeRenderer(c.renderer);
    RunResult result = RunOnFile(c.input);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n" << result.err;
    EXPECT_EQ(!result.out.empty(), c.printsAJob) << c.name;
    if (c.printsAJob) filtertest::ExpectInspectorAccepts(result.out);
  }
}

// What cannot print however often it is tried (the document's fault) is
// aborted; what may print later (the machine's fault) is retried. Either way
// the reason is one line on standard error, which the spooler shows.
TEST_F(LprFilterProgram, DocumentsFaultAbortsAndTheMachinesRetries) {
  QX_SKIP_IF_MISSING(qxtest::RendererMissing());
  const std::string whole = qxref::Ppm(qxref::Gradient(kWidth, kHeight));
  const std::string header = "P6\n8 6\n255\n";
  struct Case {
    const char* name;
    std::string renderer;  // "real", the stand-in's body, or empty: none
    std::string input;
    int status;
    std::string message;
  } cases[] = {
      {"PPM page cut short", "", whole + header + std::string(kWidth * kHeight * 3 / 2, '\x40'), kLprAbort,
       "ERROR: the document is damaged (rastertoquorvex exit status 15); the job is aborted"},
      {"PPM of 16-bit samples", "", "P6\n8 6\n65535\n" + std::string(kWidth * kHeight * 6, '\x40'), kLprAbort,
       "ERROR: the document is damaged (rastertoquorvex exit status 15); the job is aborted"},
      {"PDF that Ghostscript cannot read", "real", "%PDF-1.7\n1 0 obj garbage\n%%EOF\n",
       kLprAbort, "ERROR: Ghostscript cannot read the document: it rendered no page; the job is aborted"},
      {"PostScript without a page", "real", "%!PS\n(no showpage) print\n", kLprAbort,
       "ERROR: Ghostscript cannot read the document: it rendered no page; the job is aborted"},
      {"no renderer installed", "", "%PDF-1.4\n", kLprRetry,
       "ERROR: the renderer " + Renderer().string() +
           " is missing: it renders PDF, PostScript, text, JPEG and PNG with Ghostscript; the job is retried"},
      // A renderer whose interpreter is missing: exec fails.
      {"renderer that cannot be run", "#!/nonexistent/interpreter\n", "%!PS\n", kLprRetry,
       "ERROR: Ghostscript could not be run (exit status 127): it or a library it needs is missing; "
       "the job is retried"},
  };
  for (const Case& c : cases) {
    fs::remove(Renderer());
    if (c.renderer == "real") {
      fs::create_symlink(qxtest::TestBin("qxrender"), Renderer());
    } else if (c.renderer.starts_with("#!")) {
      WriteFile(Renderer(), c.renderer);
      fs::permissions(Renderer(), fs::perms::owner_all);
    } else if (!c.renderer.empty()) {
      FakeRenderer(c.renderer);
    }
    RunResult result = RunOnFile(c.input);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message + "\n"), std::string::npos) << c.name << "\n" << result.err;
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// Why the PNG tests cannot run here, or empty.
std::string MissingPngTools() {
  if (std::string missing = qxtest::RendererMissing(); !missing.empty()) return missing;
  if (::access("/usr/bin/gs", X_OK) != 0) return "Ghostscript is not installed (Debian: ghostscript)";
  if (::access("/usr/bin/pngtopnm", X_OK) != 0) return "pngtopnm is not installed (Debian: netpbm)";
  return {};
}

// `image` drawn `scale` times its size with its top left corner at (left,
// top) on a white page of the tiny paper.
qxref::Image Placed(const qxref::Image& image, int scale, int left, int top) {
  qxref::Image page = qxref::White(kWidth, kHeight);
  for (int y = 0; y < image.height * scale; ++y) {
    for (int x = 0; x < image.width * scale; ++x) {
      const unsigned char* from = &image.rgb[(std::size_t(y / scale) * image.width + x / scale) * 3];
      std::copy(from, from + 3, page.Pixel(left + x, top + y));
    }
  }
  return page;
}

// The image's pixels as the samples of a PNG line: 8-bit RGB, or 16-bit RGB
// of the same values (v * 257, which stands for v / 255 exactly).
std::string Samples(const qxref::Image& image, int bitDepth) {
  std::string samples;
  for (unsigned char v : image.rgb) samples.append(bitDepth == 16 ? 2 : 1, static_cast<char>(v));
  return samples;
}

qxref::Image Pixels(int width, int height, const std::vector<unsigned char>& rgb) {
  qxref::Image image{width, height, rgb};
  return image;
}

// A PNG prints as Ghostscript draws the image that netpbm's pngtopnm reads
// from it: scaled to fill the page's width or height, centred in the other,
// whatever its sample size, its transparent parts the white of the paper.
TEST_F(LprFilterProgram, PngImageIsFittedToThePageAndCentred) {
  QX_SKIP_IF_MISSING(MissingPngTools());
  const qxref::Image wide = Pixels(2, 1, {255, 0, 0, 0, 0, 255});
  const qxref::Image tall = Pixels(2, 3, {0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0});
  struct Case {
    const char* name;
    std::string png;
    qxref::Image page;  // the 8 x 6 page expected
  } cases[] = {
      {"wide 8-bit RGB: fills the width, centred in the height",
       pngtest::Png(2, 1, 8, pngtest::kRgb, Samples(wide, 8)), Placed(wide, 4, 0, 1)},
      {"tall 16-bit RGB: fills the height, centred in the width",
       pngtest::Png(2, 3, 16, pngtest::kRgb, Samples(tall, 16)), Placed(tall, 2, 2, 0)},
      {"grey with alpha: black, then transparent",
       pngtest::Png(2, 1, 8, pngtest::kGrayAlpha, std::string("\0\xFF\0\0", 4)),
       Placed(Pixels(2, 1, {0, 0, 0, 255, 255, 255}), 4, 0, 1)},
      {"RGB with alpha: a transparent pixel of any colour",
       pngtest::Png(2, 1, 8, pngtest::kRgbAlpha, std::string("\0\0\xFF\xFF\0\0\0\0", 8)),
       Placed(Pixels(2, 1, {0, 0, 255, 255, 255, 255}), 4, 0, 1)},
  };
  for (const Case& c : cases) {
    for (bool piped : {false, true}) {
      RunResult result = piped ? RunPiped(c.png, "/usr/bin:/bin") : RunOnFile(c.png, "/usr/bin:/bin");
      EXPECT_EQ(result.status, kLprDone) << c.name << "\n" << result.err;
      EXPECT_NE(result.err.find("INFO: rendering the PNG job"), std::string::npos) << result.err;
      EXPECT_TRUE(result.out == qxref::ExpectedJob(TinyJob(), {c.page}))
          << c.name << (piped ? ", piped" : ", from a file") << ": printed\n"
          << qxtest::Run({QX_JOBINFO}, {result.out, {}}).out;
    }
  }
  EXPECT_TRUE(fs::is_empty(Tmp())) << "a copy or the converted image was left behind";
}

// A PNG that cannot be read would fail every time: aborted. A converter that
// is missing, cannot be run or is killed, or no room for its image, is the
// machine's fault: retried.
// Nothing is printed either way, and nothing is left behind.
TEST_F(LprFilterProgram, PngThatCannotBeConvertedAbortsAndAMissingConverterRetries) {
  QX_SKIP_IF_MISSING(MissingPngTools());
  const std::string png = pngtest::Png(2, 1, 8, pngtest::kRgb, std::string("\xFF\0\0\0\0\xFF", 6));
  std::string badChecksum = png;
  badChecksum[png.find("IDAT") + 13] ^= 0x01;  // a sample, after zlib, block and filter bytes
  struct Case {
    const char* name;
    std::string converter;  // "real": netpbm's; "" none on PATH; "#!...": that file; "standin:...": its commands
    std::string input;
    int status;
    std::string message;
    bool noTempFolder = false;  // TMPDIR names a file: no room for the converted image
  } cases[] = {
      {"PNG cut short", "real", png.substr(0, png.size() / 2), kLprAbort,
       "ERROR: pngtopnm cannot read the PNG image (exit status 1); the job is aborted"},
      {"PNG whose data fails its checksum", "real", badChecksum, kLprAbort,
       "ERROR: pngtopnm cannot read the PNG image (exit status 1); the job is aborted"},
      {"PNG larger than the memory limit lets it be converted", "real", pngtest::OneColourPng(30000, 30000, 0, 0, 0),
       kLprAbort,
       "ERROR: the PNG image of 30000 x 30000 pixels needs 2575 MB of memory to be converted, more than the 2048 MB "
       "a document may use (render-memory-mb); the job is aborted"},
      {"no converter installed", "", png, kLprRetry,
       "ERROR: pngtopnm (netpbm) is not installed: it converts PNG images for Ghostscript; the job is retried"},
      {"converter that cannot be run", "#!/nonexistent/interpreter\n", png, kLprRetry,
       "ERROR: pngtopnm could not be run (exit status 127): it or a library it needs is missing; "
       "the job is retried"},
      {"converter killed", "standin:out P6\\n2 1\\n255\\n\nkilled\n", png, kLprRetry,
       "ERROR: pngtopnm failed (killed by Killed); the job is retried"},
      {"no room for the converted image", "real", png, kLprRetry,
       "ERROR: making a file for the converted image in " + Tmp().string() + ": Not a directory", true},
  };
  for (const Case& c : cases) {
    fs::remove(Bin() / "pngtopnm");
    if (c.converter == "real") {
      fs::create_symlink("/usr/bin/pngtopnm", Bin() / "pngtopnm");
    } else if (c.converter.starts_with("#!")) {
      WriteFile(Bin() / "pngtopnm", c.converter);
      fs::permissions(Bin() / "pngtopnm", fs::perms::owner_all);
    } else if (c.converter.starts_with("standin:")) {
      FakeConverter("pngtopnm", c.converter.substr(8));
    }
    if (c.noTempFolder) {
      fs::remove(Tmp());
      WriteFile(Tmp(), "");
    }
    RunResult result = RunOnFile(c.input);
    if (c.noTempFolder) {
      fs::remove(Tmp());
      fs::create_directory(Tmp());
    }
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message + "\n"), std::string::npos) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.name;
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// `lpr -Z` choices are checked as the configuration tool checks them: one the
// model does not offer, or that is no choice at all, aborts the job with the
// reason, and nothing is printed; the model's settings file never changes.
TEST_F(LprFilterProgram, JobChoicesAreCheckedAgainstTheModel) {
  model_.CopyBundledModel();
  WriteFile(model_.File("paperinf"), "QV7400 paperinf 300dpi RGB24\nA4: 8 6\nLetter: 8 6\n");
  const std::string settings = ReadFile(model_.RcFile());
  const std::string page = qxref::Ppm(qxref::Gradient(8, 6));
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string message;  // in standard error; empty: printed
  } cases[] = {
      {{"-Zcopies=2,sides=two-sided-short-edge", "-Zmedia=na_letter_8.5x11in,print-quality=5"}, kLprDone, ""},
      {{"-Zmedia-type=stationery-inkjet"}, kLprAbort,
       "ERROR: the option media-type=stationery-inkjet is refused: the model does not offer Inkjet; the job is aborted"},
      {{"-Zcopies=1000"}, kLprAbort, "ERROR: the option copies=1000 is refused: must lie between 1 and 999"},
      {{"-Zcopies=two"}, kLprAbort, "ERROR: the option copies=two needs a whole number"},
      {{"-Zstaple=top"}, kLprAbort, "ERROR: the option staple=top is not one this printer takes"},
      {{"-Zsides"}, kLprAbort, "ERROR: the option sides has no value"},
      {{"-Zprint-color-mode=sepia"}, kLprAbort, "ERROR: the option print-color-mode=sepia is refused: sepia is not a value of QXMonoColor"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options{"-nalice", "-Jreport"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    RunResult result = qxtest::Run(Command(options), {page, Env()});
    EXPECT_EQ(result.status, c.status) << c.options[0] << "\n" << result.err;
    if (c.message.empty()) {
      std::string info = qxtest::Run({QX_JOBINFO}, {result.out, {}}).out;
      for (const char* line : {"@PJL SET PAPER=LETTER", "@PJL SET DUPLEX=ON", "@PJL SET PRINTQUALITY=HIGH", "2 pages"}) {
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
      }
    } else {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
  EXPECT_EQ(ReadFile(model_.RcFile()), settings);
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// A job's own choices (or a printcap option) with control characters are
// quoted with those shown as escapes: LPRng shows the wrapper's standard
// error as the queue's status (`lpq -L`), where a raw line feed would let a
// user forge lines of their own, and a raw escape sequence act on the
// terminal of whoever looks.
TEST_F(LprFilterProgram, ControlCharactersOfAChoiceAreShownAsEscapesOnOneLine) {
  const std::string page = qxref::Ppm(qxref::Gradient(kWidth, kHeight));
  const std::string settings = ReadFile(model_.RcFile());
  struct Case {
    const char* name;
    std::vector<std::string> options;  // the job's
    std::vector<std::string> queueOptions;
    int status;
    std::string err;  // the whole of standard error: one line
  } cases[] = {
      {"a forged status line in a value", {"-Zmedia=A4\nERROR: forged"}, {}, kLprAbort,
       "ERROR: the option media=A4\\nERROR: forged is refused: A4\\nERROR: forged is not a value of PageSize; "
       "the job is aborted\n"},
      {"a terminal's escape sequences in a name", {"-Z\x1b[2J\x1b[1;1Hcopies=1"}, {}, kLprAbort,
       "ERROR: the option \\x1b[2J\\x1b[1;1Hcopies=1 is not one this printer takes; the job is aborted\n"},
      {"a carriage return in a number", {"-Zcopies=1\rERROR: forged"}, {}, kLprAbort,
       "ERROR: the option copies=1\\rERROR: forged needs a whole number; the job is aborted\n"},
      {"a tab, a DEL and a bell without a value", {"-Zsides\t\x7f\a"}, {}, kLprAbort,
       "ERROR: the option sides\\t\\x7f\\a is not one this printer takes; the job is aborted\n"},
      {"a forged line after good choices", {"-Zcopies=2,media-type=x\n\nERROR: forged"}, {}, kLprAbort,
       "ERROR: the option media-type=x\\n\\nERROR: forged is refused: x\\n\\nERROR: forged is not a value of "
       "MediaType; the job is aborted\n"},
      {"a printcap option", {}, {"--render-pages\nERROR: forged=3"}, kLprHold,
       "ERROR: unknown filter option --render-pages\\nERROR: forged=3 in the printcap; the job is held\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queueOptions_ = c.queueOptions;
    std::vector<std::string> options{"-nalice", "-Jreport"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    RunResult result = qxtest::Run(Command(options), {page, Env()});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ReadFile(model_.RcFile()), settings);
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// A FIFO (or a device) for the model's settings file holds the job at once
// with the reason, rather than keeping the wrapper waiting for a writer for
// ever; the run is bounded, so that such a wait fails here.
TEST_F(LprFilterProgram, SettingsFileThatIsNotARegularFileHoldsTheJobAtOnce) {
  const std::string page = qxref::Ppm(qxref::Gradient(kWidth, kHeight));
  for (bool withChoices : {false, true}) {
    SCOPED_TRACE(withChoices ? "with choices" : "without choices");
    fs::remove(model_.RcFile());
    ASSERT_EQ(::mkfifo(model_.RcFile().c_str(), 0644), 0);
    std::vector<std::string> options{"-nalice", "-Jreport"};
    if (withChoices) options.push_back("-Zcopies=2");
    qxtest::RunOptions bounded{page, Env()};
    bounded.timeout = std::chrono::seconds(10);
    RunResult result = qxtest::Run(Command(options), bounded);
    EXPECT_FALSE(result.timedOut) << "still waiting after 10 s";
    EXPECT_EQ(result.status, kLprHold);
    EXPECT_EQ(result.err, "ERROR: cannot open the settings file " + model_.RcFile().string() +
                              ": not a regular file; the job is held\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_fifo(model_.RcFile()));
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// The printer connection fails: the job is retried, and a renderer that is
// still at work is stopped rather than waited for.
// The pid the stand-in renderer showed on standard error; 0 for none.
pid_t StandInPid(const std::string& err) {
  const std::size_t at = err.find("pid: ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(err.c_str() + at + 5));
}

TEST_F(LprFilterProgram, OutputThatFailsIsRetriedAndTheRendererStopped) {
  // A page, then 60 s of work that only ending the renderer cuts short.
  FakeRenderer("pid\npage 8 6 0\nsleep 60\n");
  for (const std::string& document : {qxref::Ppm(qxref::Gradient(kWidth, kHeight)), std::string("%!PS\n")}) {
    WriteFile(scratch_.path() / "document", document);
    RunResult result = qxtest::Run({"/bin/sh", "-c", "exec \"$0\" -nx < \"$1\" > /dev/full", program_.string(),
                                    (scratch_.path() / "document").string()},
                                   {"", Env()});
    EXPECT_EQ(result.status, kLprRetry) << result.err;
    EXPECT_NE(result.err.find("rastertoquorvex failed (exit status 1)"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Ghostscript could not render"), std::string::npos) << result.err;
    if (document.starts_with("%!PS")) {
      const pid_t renderer = StandInPid(result.err);
      ASSERT_GT(renderer, 0) << result.err;
      EXPECT_TRUE(::kill(renderer, 0) != 0 && errno == ESRCH) << "the renderer was not stopped";
    }
  }
}

// A socket listening on a loopback port, closed with the object.
struct Listener {
  Listener() {
    socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socket.get(), 4) == 0 &&
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  bool Connected() const { return qx::base::UniqueFd(::accept(socket.get(), nullptr, nullptr)).valid(); }
  qx::base::UniqueFd socket;
  int port = 0;
};

// Whoever starts the renderer, a document that took Ghostscript (or the PNG
// converter, or gzip) over could do no more than the stand-in can: each
// attempt fails, and the job prints.
TEST_F(LprFilterProgram, ConfinedRendererAndConverterCannotReachBeyondTheirJob) {
  // A file of this user alone in a folder of the test: another job's
  // document, or the spool, as the renderer would find them.
  const fs::path secret = scratch_.path() / "secret";
  WriteFile(secret, "another job");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  Listener listener;
  ASSERT_GT(listener.port, 0);
  const fs::path tmpLeftover = "/tmp/qxtest-standin-was-here";
  fs::remove(tmpLeftover);
  // Run by root, the renderer's own user cannot read the file; run by its
  // owner, only the file rules keep it out, where the kernel has them.
  const bool fileRules = ::geteuid() == 0 || qx::sandbox::FileRulesAvailable();
  struct Case {
    const char* name;
    std::string attempt;
    bool applies;
  } cases[] = {
      {"read a file it was not handed", "read " + secret.string(), fileRules},
      {"connect to a port on this machine", "connect " + std::to_string(listener.port), true},
      {"run a shell", "exec", true},
      {"raise its processor time limit", "raise-limit", true},
      {"make a file in /tmp", "write /tmp", true},
      {"make a file in the folder for temporary files", "write " + Tmp().string(), true},
      {"signal the wrapper", "kill-parent", true},
      {"trace the wrapper", "ptrace-parent", true},
  };
  // The renderer's attempt, then a page that prints; the PNG converter's
  // and gzip's, then a failure that ends the job.
  const std::string printed = qxref::ExpectedJob(TinyJob(), {qxref::White(kWidth, kHeight)});
  const std::pair<const char*, const char*> programs[] = {
      {"qxrender", "%!PS\n"}, {"pngtopnm", "\x89PNG\r\n\x1A\n"}, {"gzip", "\x1F\x8B\x08\x00"}};
  for (const auto& [program, document] : programs) {
    const bool converter = program != std::string("qxrender");
    for (const Case& c : cases) {
      const std::string who = std::string(program) + ": " + c.name;
      if (!c.applies) {
        std::fprintf(stderr, "not checked here (no file rules in this kernel, and not root): %s\n", who.c_str());
        continue;
      }
      if (converter) {
        FakeConverter(program, "try " + c.attempt + "\nexit 1\n");
      } else {
        FakeRenderer("try " + c.attempt + "\npage 8 6 255\n");
      }
      RunResult result = RunOnFile(document);
      EXPECT_EQ(result.status, converter ? kLprAbort : kLprDone) << who << "\n" << result.err;
      EXPECT_NE(result.err.find("try " + c.attempt + ": refused ("), std::string::npos) << who << "\n" << result.err;
      EXPECT_TRUE(result.out == (converter ? std::string() : printed)) << who;
    }
  }
  EXPECT_FALSE(listener.Connected()) << "the renderer or the converter reached the loopback port";
  EXPECT_FALSE(fs::exists(tmpLeftover)) << "the renderer or the converter wrote into /tmp";
  fs::remove(tmpLeftover);
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// The renderer's TMPDIR is a folder of its own in the folder for temporary
// files: fresh, of mode 0700, its user's, where it may make files where the
// kernel has file rules to keep it there; and it goes with everything in it
// once the renderer has ended, whether the job printed or not.
TEST_F(LprFilterProgram, RendererHasAFolderForTemporaryFilesOfItsOwn) {
  const bool fileRules = qx::sandbox::FileRulesAvailable();
  // Shared as /tmp is: a renderer switched to its own user must pass
  // through the folders above its own.
  qxtest::TempDir shared(qxtest::Reach::Everyone);
  tmp_ = shared.path() / "tmp";
  fs::create_directory(Tmp());
  fs::permissions(Tmp(), fs::perms::all | fs::perms::sticky_bit);
  struct Case {
    const char* name;
    std::string commands;
    int status;
  } cases[] = {
      {"a job that prints", "tmpdir\ntry write-tmpdir\npage 8 6 255\n", kLprDone},
      {"a renderer that fails", "tmpdir\ntry write-tmpdir\nexit 1\n", kLprAbort},
  };
  std::set<std::string> folders;
  for (const Case& c : cases) {
    FakeRenderer(c.commands);
    RunResult result = RunOnFile("%!PS\n");
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    const std::string prefix = "tmpdir: " + (Tmp() / "qxrender.").string();
    const std::size_t at = result.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << result.err;
    const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(" mode 700 owner self")) << c.name << "\n" << line;
    folders.insert(line.substr(0, line.find(" mode ")));
    const std::string wrote = fileRules ? "try write-tmpdir: done" : "try write-tmpdir: refused (";
    EXPECT_NE(result.err.find(wrote), std::string::npos) << c.name << "\n" << result.err;
    EXPECT_TRUE(fs::is_empty(Tmp())) << c.name << ": left behind: " << fs::directory_iterator(Tmp())->path();
  }
  EXPECT_EQ(folders.size(), 2u) << "the jobs shared a folder";
}

// Run by root, the renderer, the PNG converter and gzip are another user,
// without privileges, in a network of their own, behind the system call
// filter.
TEST_F(LprFilterProgram, RendererAndConverterStartedByRootRunAsAnUnprivilegedUser) {
  QX_SKIP_IF_MISSING(::geteuid() == 0 ? "" : "not root: only root switches the renderer to its own user");
  const std::pair<const char*, const char*> programs[] = {
      {"qxrender", "%!PS\n"}, {"pngtopnm", "\x89PNG\r\n\x1A\n"}, {"gzip", "\x1F\x8B\x08\x00"}};
  for (const auto& [program, document] : programs) {
    SCOPED_TRACE(program);
    if (program != std::string("qxrender")) {
      FakeConverter(program, "pid\nsay started\nsleep 60\n");
    } else {
      FakeRenderer("pid\nsay started\nsleep 60\n");
    }
    filtertest::ChildOptions options;
    options.env = Env();
    filtertest::Child job(Command(), options);
    ASSERT_TRUE(job.Feed(document));
    job.CloseInput();
    ASSERT_TRUE(job.WaitUntil([&] { return job.err().find("started\n") != std::string::npos; })) << job.err();
    const pid_t started = StandInPid(job.err());
    ASSERT_GT(started, 0) << job.err();
    const qxtest::Confinement confinement = qxtest::ConfinementOf(started);
    job.SignalGroup(SIGTERM);
    ASSERT_TRUE(job.Finish());
    qxtest::ExpectUnprivilegedAndConfined(confinement);
  }
}

// A renderer that stops sending pages is ended at the queue's page limit,
// and the job aborted as the document's fault with the pages before it.
TEST_F(LprFilterProgram, RendererThatStopsSendingPagesIsEndedAtThePageLimit) {
  queueOptions_ = {"--render-page-seconds=1"};
  struct Case {
    const char* name;
    std::string commands;
    std::string out;
    std::string message;
  } cases[] = {
      {"before the first page", "pid\nsleep 60\n", "",
       "ERROR: the document took more than 1 s to render one page; the job is aborted\n"},
      {"after a page", "pid\npage 8 6 0\nsleep 60\n",
       qxref::ExpectedJob(TinyJob(), {qxref::Solid(kWidth, kHeight, 0, 0, 0)}),
       "ERROR: the document took more than 1 s to render one page; the pages before it were printed; "
       "the job is aborted\n"},
  };
  for (const Case& c : cases) {
    FakeRenderer(c.commands);
    RunResult result = RunOnFile("%!PS\n");
    EXPECT_EQ(result.status, kLprAbort) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n" << result.err;
    EXPECT_TRUE(result.out == c.out) << c.name;
    const pid_t renderer = StandInPid(result.err);
    ASSERT_GT(renderer, 0) << result.err;
    EXPECT_TRUE(::kill(renderer, 0) != 0 && errno == ESRCH) << c.name << ": the renderer was not ended";
  }
}

// The limits on the printcap's filter line are checked: a wrong one holds
// the job for the administrator, saying what is wrong.
TEST_F(LprFilterProgram, WrongLimitOnTheFilterLineHoldsTheJob) {
  const std::pair<std::string, std::string> cases[] = {
      {"--render-page-seconds=0", "ERROR: filter option --render-page-seconds must be a whole number from 1 to "
                                  "86400, not \"0\" in the printcap; the job is held\n"},
      {"--render-memory-mb=lots", "ERROR: filter option --render-memory-mb must be a whole number from 64 to "
                                  "1048576, not \"lots\" in the printcap; the job is held\n"},
      {"--render-pages=3", "ERROR: unknown filter option --render-pages=3 in the printcap; the job is held\n"},
  };
  FakeRenderer("page 8 6 255\n");
  for (const auto& [option, message] : cases) {
    queueOptions_ = {option};
    RunResult result = RunOnFile("%!PS\n");
    EXPECT_EQ(result.status, kLprHold) << option;
    EXPECT_EQ(result.err, message) << option;
    EXPECT_EQ(result.out, "") << option;
  }
}

// Processes of the group that still run (zombies wait for their reaper only).
int LiveProcessesInGroup(pid_t group) {
  std::vector<qxtest::ProcessInfo> all = qxtest::AllProcesses();
  return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const qxtest::ProcessInfo& p) {
    return p.group == group && p.state != 'Z';
  }));
}

// lprm's signals reach the whole process group; the filter must still end the
// job with its cancel sequence, and nothing of the job may stay behind.
TEST_F(LprFilterProgram, SpoolersCancelSignalsEndTheJobWithTheCancelSequence) {
  for (int first : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    // The renderer gives two pages, then takes its time over the third.
    FakeRenderer("page 8 6 0\npage 8 6 0\nsleep 60\n");
    filtertest::ChildOptions options;
    options.env = Env();
    filtertest::Child job(Command(), options);
    ASSERT_TRUE(job.Feed("%!PS\n"));
    job.CloseInput();
    qxref::Job reference = TinyJob();
    std::string twoPages = qxref::ExpectedJob(reference, {qxref::Solid(kWidth, kHeight, 0, 0, 0),
                                                          qxref::Solid(kWidth, kHeight, 0, 0, 0)});
    std::string printedSoFar = twoPages.substr(0, twoPages.size() - qxref::JobTrailer(reference).size());
    ASSERT_TRUE(job.WaitUntil([&] { return job.out().size() >= printedSoFar.size(); })) << job.err();
    if (first == SIGTERM) {
      job.SignalGroup(SIGTERM);
    } else {
      for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGCONT}) job.SignalGroup(sig);
    }
    ASSERT_TRUE(job.Finish()) << strsignal(first);
    EXPECT_EQ(job.status(), kLprRetry) << strsignal(first) << "\n" << job.err();
    EXPECT_TRUE(job.out() == printedSoFar + std::string(qxref::kCancelZeros, '\0') +
                                 qxref::JobTrailer(reference))
        << strsignal(first) << ": not the two pages and the cancel sequence";
    EXPECT_NE(job.err().find("INFO: cancelling the job"), std::string::npos) << job.err();
    EXPECT_EQ(LiveProcessesInGroup(job.pid()), 0) << "a process of the job is still running";
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// The filter waits for the renderer's first page, and the renderer for the
// PNG converter or gzip; a cancel that comes before the first page stops the
// one at work, prints nothing and leaves nothing running.
TEST_F(LprFilterProgram, CancelBeforeTheFirstPagePrintsNothing) {
  struct Case {
    const char* name;
    std::string document;
    std::string busy;  // the program that never ends
  } cases[] = {
      {"while the renderer works on the first page", "%!PS\n", "renderer"},
      {"while the PNG is converted", "\x89PNG\r\n\x1A\n", "pngtopnm"},
      {"while the gzip-compressed job is unpacked", "\x1F\x8B\x08\x00", "gzip"},
  };
  for (const Case& c : cases) {
    fs::remove(Bin() / "pngtopnm");
    fs::remove(Bin() / "gzip");
    fs::remove(Renderer());
    fs::create_symlink(qxtest::TestBin("qxrender"), Renderer());
    if (c.busy == std::string("renderer")) {
      FakeRenderer("say working\nsleep 60\n");
    } else {
      FakeConverter(c.busy, "say working\nsleep 60\n");
    }
    filtertest::ChildOptions options;
    options.env = Env();
    filtertest::Child job(Command(), options);
    ASSERT_TRUE(job.Feed(c.document));
    job.CloseInput();
    ASSERT_TRUE(job.WaitUntil([&] { return job.err().find("working\n") != std::string::npos; }))
        << c.name << "\n" << job.err();
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGCONT}) job.SignalGroup(sig);
    ASSERT_TRUE(job.Finish()) << c.name;
    EXPECT_EQ(job.status(), kLprRetry) << c.name << "\n" << job.err();
    EXPECT_EQ(job.out(), "") << c.name;
    EXPECT_NE(job.err().find("INFO: the job was cancelled"), std::string::npos) << c.name << "\n" << job.err();
    EXPECT_EQ(LiveProcessesInGroup(job.pid()), 0) << c.name << ": a process of the job is still running";
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// Why the tests of gzip-compressed PostScript cannot run here, or empty.
std::string MissingGzipTools() {
  if (std::string missing = qxtest::RendererMissing(); !missing.empty()) return missing;
  if (::access("/usr/bin/gs", X_OK) != 0) return "Ghostscript is not installed (Debian: ghostscript)";
  if (::access("/bin/gzip", X_OK) != 0) return "gzip is not installed (Debian: gzip)";
  return {};
}

// One black page of PostScript.
constexpr char kBlackPage[] = "%!PS\n0 0 0 setrgbcolor clippath fill showpage\n";

// A gzip-compressed document may unpack to no more than the queue's
// render-file-size-mb (1 MB here): at the limit it prints whole, as it
// prints uncompressed; a byte beyond, or a bomb that unpacks to a gigabyte
// from one megabyte, is aborted at the limit with the reason that the
// printer application gives for a document larger than its own, and
// nothing is printed, left in TMPDIR or left running.
TEST_F(LprFilterProgram, GzipCompressedJobUnpacksWithinTheQueuesFileSizeLimit) {
  QX_SKIP_IF_MISSING(MissingGzipTools());
  fs::create_symlink("/bin/gzip", Bin() / "gzip");
  queueOptions_ = {"--render-file-size-mb=1"};
  const std::string head = kBlackPage;
  const long long limit = 1LL << 20;
  const std::string printed = qxref::ExpectedJob(TinyJob(), {qxref::Solid(kWidth, kHeight, 0, 0, 0)});
  const std::string refused = "ERROR: unpacking the gzip-compressed job: the document is larger than this server "
                              "takes (1 MB); the job is aborted\n";
  struct Case {
    const char* name;
    long long unpacked;  // bytes
    bool prints;
  } cases[] = {
      {"unpacked to the limit", limit, true},
      {"a byte beyond it", limit + 1, false},
      {"a bomb of 1 GB", 1LL << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gz = gziptest::GzippedWithZeros(head, c.unpacked - static_cast<long long>(head.size()));
    for (bool piped : {false, true}) {
      SCOPED_TRACE(piped ? "piped" : "from a file");
      filtertest::ChildOptions options;
      options.env = Env();
      const fs::path document = scratch_.path() / "document.gz";
      WriteFile(document, gz);
      std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" < " + document.string()};
      const std::vector<std::string> command = Command();
      argv.insert(argv.end(), command.begin(), command.end());
      filtertest::Child job(piped ? command : argv, options);
      if (piped) {
        ASSERT_TRUE(job.Feed(gz));
      }
      job.CloseInput();
      ASSERT_TRUE(job.Finish());
      EXPECT_EQ(job.status(), c.prints ? kLprDone : kLprAbort) << job.err();
      EXPECT_TRUE(job.out() == (c.prints ? printed : std::string())) << qxtest::Run({QX_JOBINFO}, {job.out(), {}}).out;
      EXPECT_EQ(job.err().find(refused) != std::string::npos, !c.prints) << job.err();
      EXPECT_EQ(LiveProcessesInGroup(job.pid()), 0) << "a process of the job is still running";
      EXPECT_TRUE(fs::is_empty(Tmp())) << "left behind: " << fs::directory_iterator(Tmp())->path();
    }
  }
}

// A TMPDIR of 4 MB, as a small disk or tmpfs gives it: a bomb fills it no
// further than the queue's limit, or, with a limit beyond its room, up to
// its room, and then retries the job (the room is the machine's to mend)
// rather than calling the data damaged. Either way TMPDIR is empty and
// wholly free after the job. Its own tmpfs, in a mount namespace of the
// run's own.
TEST_F(LprFilterProgram, GzipBombInASmallTmpdirIsStoppedAndLeavesItEmpty) {
  QX_SKIP_IF_MISSING(MissingGzipTools());
  QX_SKIP_IF_MISSING(::geteuid() == 0 ? "" : "not root: a tmpfs of its own needs it");
  QX_SKIP_IF_MISSING(qxtest::Run({"/usr/bin/unshare", "--mount", "true"}).status == 0 ? ""
                                                                                  : "no private mount namespace");
  fs::create_symlink("/bin/gzip", Bin() / "gzip");
  const fs::path document = scratch_.path() / "bomb.ps.gz";
  WriteFile(document, gziptest::GzippedWithZeros(kBlackPage, 1LL << 30));
  struct Case {
    const char* name;
    std::vector<std::string> queueOptions;
    int status;
    std::string message;
  } cases[] = {
      {"the limit below its room", {"--render-file-size-mb=2"}, kLprAbort,
       "ERROR: unpacking the gzip-compressed job: the document is larger than this server takes (2 MB); "
       "the job is aborted\n"},
      {"the default limit, beyond its room", {}, kLprRetry,
       "ERROR: keeping the unpacked job in " + Tmp().string() + ": No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queueOptions_ = c.queueOptions;
    // After the job, what TMPDIR holds and its free blocks of all, on standard error.
    std::vector<std::string> argv{
        "/usr/bin/unshare", "--mount", "/bin/sh", "-c",
        "/bin/mount -t tmpfs -o size=4m tmpfs \"$TMPDIR\" || exit 99\n"
        "\"$@\" < \"$DOCUMENT\"; status=$?\n"
        "echo \"left: $(/bin/ls -A \"$TMPDIR\") free: $(/usr/bin/stat -f -c '%f of %b' \"$TMPDIR\")\" >&2\n"
        "exit $status",
        "sh"};
    const std::vector<std::string> command = Command();
    argv.insert(argv.end(), command.begin(), command.end());
    qxtest::EnvChanges env = Env();
    env.push_back({"DOCUMENT", document.string()});
    RunResult result = qxtest::Run(argv, {"", env});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("left:  free: 1024 of 1024\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// A gzip-compressed PostScript or PDF document prints the very job its
// content prints; gzip data cut short or failing its checksum aborts the
// job as damaged, with gzip's status, and prints nothing.
TEST_F(LprFilterProgram, GzipCompressedJobPrintsAsItsContentAndDamagedDataIsAborted) {
  QX_SKIP_IF_MISSING(MissingGzipTools());
  fs::create_symlink("/bin/gzip", Bin() / "gzip");
  const std::string ps = "%!PS\n1 0 0 setrgbcolor clippath fill showpage\n0 0 1 setrgbcolor clippath fill showpage\n";
  RunResult pdf = qxtest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                               "-sOutputFile=-", "-"}, {ps, {}});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  const std::string gz = gziptest::GzippedWithZeros(ps, 0);
  std::string badChecksum = gz;
  badChecksum[gz.size() - 8] ^= 0x01;  // the trailer's CRC-32
  const std::string damaged = "ERROR: unpacking the gzip-compressed job: the data is damaged (exit status 1); "
                              "the job is aborted\n";
  struct Case {
    const char* name;
    std::string gz;
    std::string plain;  // what it holds; empty: damaged
  } cases[] = {
      {"PostScript", gz, ps},
      {"PDF", gziptest::GzippedWithZeros(pdf.out, 0), pdf.out},
      {"cut short", gz.substr(0, gz.size() / 2), ""},
      {"failing its checksum", badChecksum, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool piped : {false, true}) {
      SCOPED_TRACE(piped ? "piped" : "from a file");
      RunResult result = piped ? RunPiped(c.gz) : RunOnFile(c.gz);
      if (c.plain.empty()) {
        EXPECT_EQ(result.status, kLprAbort) << result.err;
        EXPECT_NE(result.err.find(damaged), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        continue;
      }
      RunResult plain = RunOnFile(c.plain);
      ASSERT_EQ(plain.status, kLprDone) << plain.err;
      EXPECT_EQ(result.status, kLprDone) << result.err;
      EXPECT_NE(qxtest::Run({QX_JOBINFO}, {plain.out, {}}).out.find("2 pages"), std::string::npos);
      EXPECT_TRUE(result.out == plain.out) << "not the job of the content; qxjobinfo says:\n"
                                           << qxtest::Run({QX_JOBINFO}, {result.out, {}}).out;
    }
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// With Ghostscript itself: what it renders is what the filter prints.
TEST_F(LprFilterProgram, GhostscriptsPagesArePrintedAndItsTextOutputKeptApart) {
  QX_SKIP_IF_MISSING(::access("/usr/bin/gs", X_OK) == 0 ? "" : "Ghostscript is not installed (Debian: ghostscript)");
  QX_SKIP_IF_MISSING(qxtest::RendererMissing());
  // Two pages, and PostScript text output that must not land among the pixels.
  const std::string ps =
      "%!PS\n(text from the document) print flush\n"
      "<< /PageSize [595 842] >> setpagedevice\n"
      "1 0 0 setrgbcolor 0 0 300 842 rectfill showpage\n"
      "0 0 1 setrgbcolor 295 0 300 842 rectfill showpage\n";
  RunResult rendered = qxtest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                    "-r300", "-g8x6", "-dFIXEDMEDIA", "-dFitPage", "-sstdout=%stderr",
                                    "-sOutputFile=-", "-"},
                                   {ps, {}});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  std::vector<qxref::Image> pages = qxref::ReadPpmPages(rendered.out);
  ASSERT_EQ(pages.size(), 2u);
  for (bool piped : {false, true}) {
    RunResult result = piped ? RunPiped(ps, "/usr/bin:/bin") : RunOnFile(ps, "/usr/bin:/bin");
    EXPECT_EQ(result.status, kLprDone) << result.err;
    EXPECT_TRUE(result.out == qxref::ExpectedJob(TinyJob(), pages)) << (piped ? "piped" : "from a file");
    EXPECT_NE(result.err.find("text from the document"), std::string::npos) << result.err;
  }
}

// The path through the renderer's shared pages prints, byte for byte, what
// Ghostscript's PPM stream through the filter printed before it: a
// multi-page PDF in colour, gray, duplex and with copies, on rasters whose
// rows Ghostscript pads in memory and on rasters whose rows it does not.
TEST_F(LprFilterProgram, SharedPagesPrintWhatThePpmStreamPrinted) {
  QX_SKIP_IF_MISSING(::access("/usr/bin/gs", X_OK) == 0 ? "" : "Ghostscript is not installed (Debian: ghostscript)");
  QX_SKIP_IF_MISSING(qxtest::RendererMissing());
  const fs::path pdf = scratch_.path() / "document.pdf";
  RunResult made = qxtest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + pdf.string(), "-"},
                               {"%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                                "/Helvetica findfont 60 scalefont setfont\n"
                                "1 0 0 setrgbcolor 50 500 300 250 rectfill 0 0 1 setrgbcolor 72 300 moveto (One) show\n"
                                "showpage\n"
                                "0.5 setgray 100 100 400 600 rectfill 0 setgray 72 72 moveto (Two) show showpage\n"
                                "0 0.6 0.3 setrgbcolor 0 0 595 842 rectfill 1 setgray 200 400 moveto (Three) show\n"
                                "showpage\n",
                                {}});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string settings = ReadFile(model_.RcFile());
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    int width, height;  // the A4 raster
  } cases[] = {
      {"colour, rows padded by Ghostscript", {}, 255, 351},
      {"colour, rows not padded", {}, 248, 351},
      {"gray", {{"QXMonoColor", "Mono"}}, 255, 351},
      {"long-edge duplex", {{"QXDuplex", "DuplexNoTumble"}}, 255, 351},
      {"short-edge duplex", {{"QXDuplex", "DuplexTumble"}}, 255, 351},
      {"uncollated copies", {{"Copies", "2"}}, 255, 351},
      {"collated copies in duplex", {{"Copies", "3"}, {"Collate", "ON"}, {"QXDuplex", "DuplexNoTumble"}}, 248, 351},
  };
  // Ghostscript's PPM pages of `document` through the filter, as the path
  // went before.
  auto before = [&](const fs::path& document, const Case& c) {
    const std::string size = "-g" + std::to_string(c.width) + "x" + std::to_string(c.height);
    return qxtest::Run(
        {"/bin/sh", "-c",
         "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r300 \"$1\" -dFIXEDMEDIA -dFitPage "
         "-sstdout=%stderr -sOutputFile=- \"$0\" | OWNER=alice TITLE=report \"$2\" -rc \"$3\" -pi \"$4\"",
         document.string(), size, qxtest::TestBin("rastertoquorvex").string(), model_.RcFile().string(),
         model_.File("paperinf").string()},
        {"", Env("/usr/bin:/bin")});
  };
  auto setUp = [&](const Case& c) {
    std::string edited = settings;
    for (const auto& [name, value] : c.settings) {
      std::size_t at = edited.find("\n" + name + "=");
      ASSERT_NE(at, std::string::npos) << name;
      edited.replace(at + 1, edited.find('\n', at + 1) - at - 1, name + "=" + value);
    }
    WriteFile(model_.RcFile(), edited);
    WriteFile(model_.File("paperinf"), "QV7400 paperinf 300dpi RGB24\nA4:\t" + std::to_string(c.width) + "\t" +
                                            std::to_string(c.height) + "\n");
  };
  for (const Case& c : cases) {
    setUp(c);
    RunResult was = before(pdf, c);
    ASSERT_EQ(was.status, 0) << c.name << "\n" << was.err;
    RunResult now = RunOnFile(ReadFile(pdf), "/usr/bin:/bin");
    EXPECT_EQ(now.status, kLprDone) << c.name << "\n" << now.err;
    EXPECT_GT(was.out.size(), 3000u) << c.name;
    EXPECT_TRUE(filtertest::SameBytes(now.out, was.out)) << c.name;
  }
  // PostScript's copypage, which hands a page over without showpage, on
  // rows padded or not.
  const fs::path ps = scratch_.path() / "copypage.ps";
  WriteFile(ps, "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                "1 0 0 setrgbcolor 0 0 300 400 rectfill copypage\n"
                "0 0 1 setrgbcolor 295 442 300 400 rectfill showpage\n");
  for (const Case& c : {cases[0], cases[1]}) {
    setUp(c);
    RunResult was = before(ps, c);
    ASSERT_EQ(was.status, 0) << c.name << "\n" << was.err;
    RunResult now = RunOnFile(ReadFile(ps), "/usr/bin:/bin");
    EXPECT_EQ(now.status, kLprDone) << c.name << "\n" << now.err;
    EXPECT_TRUE(filtertest::SameBytes(now.out, was.out)) << "copypage, " << c.name;
  }
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

}  // namespace
