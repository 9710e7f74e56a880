// SPDX-License-Identifier: Apache-2.0
// The printer application from outside: a real server on a loopback port with
// its state, spool and log in a scratch folder, jobs sent with ipptool, and
// the printer's bytes read from a file:// device (or a socket:// one that
// fails), compared with what Ghostscript and rastertoquorvex make of the
// same document.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "confinement.h"
#include "hostile_documents.h"
#include "pngimage.h"
#include "printer_app_server.h"
#include "printer_icons.h"
#include "sandbox/filerules.h"
#include "testutil.h"

namespace {

using namespace qxtest;

void PutBigEndian(std::string& to, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>((value >> shift) & 0xff);
}

// A one-page URF document (as phones send) of 8-bit gray at 300 dpi: a
// gradient, its lines written as runs of literal pixels.
fs::path MakeUrf(const fs::path& dir, std::uint32_t width, std::uint32_t height) {
  std::string urf("UNIRAST", 8);
  PutBigEndian(urf, 1);                    // pages
  std::string page(32, '\0');
  page[0] = 8;                             // bits a pixel
  page[1] = 0;                             // sGray
  page[2] = 1;                             // one-sided
  page[3] = 4;                             // normal quality
  urf += page.substr(0, 12);
  PutBigEndian(urf, width);
  PutBigEndian(urf, height);
  PutBigEndian(urf, 300);                  // dots per inch
  urf += page.substr(24);
  for (std::uint32_t y = 0; y < height; ++y) {
    urf += '\0';                           // the line once
    for (std::uint32_t x = 0; x < width; x += 128) {
      const std::uint32_t run = std::min<std::uint32_t>(128, width - x);
      urf += static_cast<char>(257 - run);  // that many pixels follow
      for (std::uint32_t i = 0; i < run; ++i) urf += static_cast<char>((x + i + y) & 0xff);
    }
  }
  fs::path file = dir / "gradient.urf";
  WriteFile(file, urf);
  return file;
}

// What the filter prints for the PDF rendered by Ghostscript at the paper's
// raster size, with the model's settings edited as the job asks.
std::string FilterJob(const AppServer& server, const fs::path& pdf, const std::map<std::string, std::string>& edits,
                      const std::string& raster, const std::string& user, const std::string& title) {
  RunResult pages = Run({kGs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r300",
                         "-g" + raster, "-dFIXEDMEDIA", "-dFitPage", "-sOutputFile=-", pdf.string()});
  EXPECT_EQ(pages.status, 0) << pages.err;
  fs::path settings = server.Scratch() / "job-settings";
  WriteFile(settings, EditSettings(ReadFile(server.SettingsFile()), edits));
  EnvChanges env = server.Env();
  env.push_back({"OWNER", user});
  env.push_back({"TITLE", title});
  RunResult printed = Run({TestBin("rastertoquorvex").string(), "-rc", settings.string(), "-pi",
                           (server.Inf() / "paperinf").string()},
                          {pages.out, env});
  EXPECT_EQ(printed.status, 0) << printed.err;
  return printed.out;
}

class PrinterAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_SKIP_IF_MISSING(PrinterAppMissing());
    server_ = std::make_unique<AppServer>();
    server_->AddPrinter("qv", "file://" + server_->Out().string());
  }
  void TearDown() override { server_.reset(); }

  std::unique_ptr<AppServer> server_;
  TempDir docs_;
};

}  // namespace

namespace {

// The settings that match the printer's defaults for a job that asks for
// colour: A4 with margins, plain paper, any tray, normal quality, one side.
const std::map<std::string, std::string> kColorJob = {{"QXMonoColor", "FullColor"}, {"Collate", "ON"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> settings,
                                        const std::map<std::string, std::string>& more) {
  for (const auto& [key, value] : more) settings[key] = value;
  return settings;
}

TEST_F(PrinterAppTest, PdfPrintsAsGhostscriptAndTheFilterMakeIt) {
  fs::path pdf = MakePdf(docs_.path(), 3);
  int id = server_->Print("qv", pdf, "application/pdf", "alice", "quarterly-report",
                          "ATTR keyword print-color-mode color");
  JobOutcome outcome = server_->WaitForJob("qv", id);
  ASSERT_EQ(outcome.state, "completed") << outcome.message;
  EXPECT_EQ(outcome.impressions, 3);
  std::string printed = server_->Printed("quarterly-report");
  std::string info = JobInfo(printed, docs_.path());
  EXPECT_NE(info.find("3 pages, "), std::string::npos) << info;
  EXPECT_NE(info.find("a whole job"), std::string::npos) << info;
  EXPECT_NE(info.find("@PJL SET USERNAME=\"alice\""), std::string::npos) << info;
  EXPECT_NE(info.find("@PJL JOB NAME=\"quarterly-report\""), std::string::npos) << info;
  EXPECT_TRUE(printed == FilterJob(*server_, pdf, kColorJob, "2480x3508", "alice", "quarterly-report"))
      << "not the filter's job for Ghostscript's pages; qxjobinfo says:\n" << info;
}

TEST_F(PrinterAppTest, RasterAndImageDocumentsPrintWholeJobs) {
  QX_SKIP_IF_MISSING(::access("/usr/bin/pngtopnm", X_OK) == 0 ? "" : "pngtopnm is not installed (Debian: netpbm)");
  struct Case {
    const char* format;
    fs::path document;
    const char* pages;
  };
  const Case cases[] = {
      {"image/pwg-raster",
       MakeImage(docs_.path(), "pwgraster", "chart.pwg", {"-r300", "-dPAGES=2", "-sPAPERSIZE=a4", "-dFIXEDMEDIA"}),
       "2 pages, "},
      {"image/jpeg", MakeImage(docs_.path(), "jpeg", "chart.jpg", {"-r40", "-dPAGES=1"}), "1 page, "},
      {"image/png", MakeImage(docs_.path(), "png16m", "chart.png", {"-r40", "-dPAGES=1"}), "1 page, "},
      {"image/urf", MakeUrf(docs_.path(), 600, 800), "1 page, "},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string name = "document-" + std::to_string(++number);
    int id = server_->Print("qv", c.document, c.format, "bob", name);
    JobOutcome outcome = server_->WaitForJob("qv", id);
    EXPECT_EQ(outcome.state, "completed") << outcome.message;
    std::string info = JobInfo(server_->Printed(name), docs_.path());
    EXPECT_NE(info.find(c.pages), std::string::npos) << info;
    EXPECT_NE(info.find("a whole job"), std::string::npos) << info;
    EXPECT_NE(info.find("@PJL SET USERNAME=\"bob\""), std::string::npos) << info;
    EXPECT_NE(info.find("@PJL JOB NAME=\"" + name + "\""), std::string::npos) << info;
  }
}

TEST_F(PrinterAppTest, JobAttributesOverrideTheDefaultsAsTheFilterSettingsDo) {
  struct Case {
    const char* what;
    std::string attributes;                     // ipptool lines of the job group
    std::map<std::string, std::string> edits;   // the same choices in the settings file
    const char* raster;
    std::vector<const char*> shown;             // in qxjobinfo's account of the job
    fs::path document;
  };
  const fs::path pdf = MakePdf(docs_.path(), 3);
  const fs::path blank = docs_.path() / "blank.pdf";
  RunResult made = qxtest::Run({kGs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + blank.string(), (fs::path(QX_TEST_DATA) / "printer_app" / "blank.ps").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  const Case cases[] = {
      {"gray", "ATTR keyword print-color-mode monochrome", {{"QXMonoColor", "Mono"}, {"Collate", "ON"}},
       "2480x3508", {"RENDERMODE=GRAYSCALE", "sGray 8-bit", "3 pages, "}, pdf},
      {"duplex", "ATTR keyword print-color-mode color ATTR keyword sides two-sided-long-edge",
       With(kColorJob, {{"QXDuplex", "DuplexNoTumble"}}), "2480x3508", {"DUPLEX=ON", "3 pages, "}, pdf},
      {"two collated copies",
       "ATTR keyword print-color-mode color ATTR integer copies 2 "
       "ATTR keyword multiple-document-handling separate-documents-collated-copies",
       With(kColorJob, {{"Copies", "2"}}), "2480x3508", {"6 pages, "}, pdf},
      {"two uncollated copies",
       "ATTR keyword print-color-mode color ATTR integer copies 2 "
       "ATTR keyword multiple-document-handling separate-documents-uncollated-copies",
       With(kColorJob, {{"Copies", "2"}, {"Collate", "OFF"}}), "2480x3508", {"6 pages, "}, pdf},
      {"another paper, type and tray",
       "ATTR keyword print-color-mode color ATTR collection media-col { "
       "MEMBER collection media-size { MEMBER integer x-dimension 21590 MEMBER integer y-dimension 27940 } "
       "MEMBER keyword media-source tray-2 MEMBER keyword media-type stationery-heavyweight }",
       With(kColorJob, {{"PageSize", "Letter"}, {"InputSlot", "Tray2"}, {"MediaType", "Thick"}}), "2550x3300",
       {"PAPER=LETTER", "SOURCETRAY=TRAY2", "2550 x 3300 pixels"}, pdf},
      {"borderless",
       "ATTR keyword print-color-mode color ATTR collection media-col { MEMBER keyword media-size-name iso_a4_210x297mm "
       "MEMBER integer media-left-margin 0 MEMBER integer media-right-margin 0 "
       "MEMBER integer media-top-margin 0 MEMBER integer media-bottom-margin 0 }",
       With(kColorJob, {{"PageSize", "QxA4_B"}}), "2480x3508", {"BORDERLESS=ON"}, pdf},
      {"blank pages skipped", "ATTR keyword print-color-mode color ATTR boolean skip-blank-pages true",
       With(kColorJob, {{"QXSkipBlank", "ON"}}), "2480x3508", {"1 page, "}, blank},
      {"high quality", "ATTR keyword print-color-mode color ATTR enum print-quality 5",
       With(kColorJob, {{"QXResolution", "Fine"}}), "2480x3508", {"PRINTQUALITY=HIGH"}, pdf},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "options-" + std::to_string(++number);
    int id = server_->Print("qv", c.document, "application/pdf", "carol", name, c.attributes);
    JobOutcome outcome = server_->WaitForJob("qv", id);
    EXPECT_EQ(outcome.state, "completed") << outcome.message;
    std::string printed = server_->Printed(name);
    std::string info = JobInfo(printed, docs_.path());
    for (const char* text : c.shown) EXPECT_NE(info.find(text), std::string::npos) << text << " not in\n" << info;
    EXPECT_TRUE(printed == FilterJob(*server_, c.document, c.edits, c.raster, "carol", name))
        << "not the filter's job with the same settings; qxjobinfo says:\n" << info;
  }
}

bool FirstPagePrinted(const JobOutcome& outcome) { return outcome.impressions >= 1; }

TEST_F(PrinterAppTest, CancelWhilePrintingEndsWithTheCancelSequenceAndLeavesNothing) {
  int id = server_->Print("qv", fs::path(QX_TEST_DATA) / "printer_app" / "slow.ps", "application/postscript",
                          "dave", "long-job");
  JobOutcome printing = server_->WaitForJob("qv", id, FirstPagePrinted);
  ASSERT_EQ(printing.state, "processing") << printing.message;
  RunResult cancelled = server_->App({"cancel", "-d", "qv", "-j", std::to_string(id)});
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  JobOutcome outcome = server_->WaitForJob("qv", id);
  EXPECT_EQ(outcome.state, "canceled") << outcome.message;
  std::string printed = server_->Printed("long-job");
  std::string info = JobInfo(printed, docs_.path());
  EXPECT_NE(info.find("cancelled after 1 page (5768 zero bytes"), std::string::npos) << info;
  EXPECT_NE(info.find("Trailer: EOJ NAME=\"long-job\""), std::string::npos) << info;
  // Ghostscript goes, and so do the job's files, once PAPPL has tidied up
  // after the job.
  auto othersInGroup = [&] {
    std::vector<std::string> left;
    for (const ProcessInfo& process : AllProcesses()) {
      if (process.group == server_->pid() && process.pid != server_->pid()) left.push_back(process.name);
    }
    return left;
  };
  for (auto waited = 0ms; waited < 30s && !(othersInGroup().empty() && fs::is_empty(server_->Spool()));
       waited += 50ms) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(othersInGroup(), std::vector<std::string>{});
  std::string spooled;
  for (const auto& entry : fs::directory_iterator(server_->Spool())) spooled += entry.path().filename().string() + " ";
  EXPECT_EQ(spooled, "") << "left in the spool folder; the server's log:\n" << server_->LogText().substr(0, 20000);
}

TEST_F(PrinterAppTest, BadDocumentsAreAbortedWithAReasonAndTheServerGoesOn) {
  fs::path pdf = MakePdf(docs_.path(), 3);
  WriteFile(docs_.path() / "cut.pdf", ReadFile(pdf).substr(0, 2000));
  std::string noise(100000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + i / 13) & 0xff);
  WriteFile(docs_.path() / "noise.pwg", noise);
  // A small JPEG whose frame header claims 60000 x 60000 pixels.
  std::string jpeg = ReadFile(MakeImage(docs_.path(), "jpeg", "small.jpg", {"-r20", "-dPAGES=1"}));
  std::size_t frame = jpeg.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  jpeg.replace(frame + 5, 4, "\xea\x60\xea\x60");
  WriteFile(docs_.path() / "huge.jpg", jpeg);

  struct Case {
    const char* file;
    const char* format;
    const char* reason;  // in the job's state message; empty: PAPPL's own
  } const cases[] = {
      {"cut.pdf", "application/pdf", "Ghostscript found no page to print"},
      {"noise.pwg", "image/pwg-raster", ""},  // refused by PAPPL's raster reader
      {"huge.jpg", "image/jpeg", "The JPEG image claims 60000 x 60000 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int id = server_->Print("qv", docs_.path() / c.file, c.format, "erin", "bad");
    JobOutcome outcome = server_->WaitForJob("qv", id);
    EXPECT_EQ(outcome.state, "aborted");
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
  }
  int id = server_->Print("qv", pdf, "application/pdf", "erin", "good-after-bad");
  EXPECT_EQ(server_->WaitForJob("qv", id).state, "completed");
  EXPECT_NE(JobInfo(server_->Printed("good-after-bad"), docs_.path()).find("a whole job"), std::string::npos);
}

// Damaged images and raster, cut short as an interrupted upload leaves
// them: each job ends aborted with the reason naming the problem, soon, the
// server's log stays small (PAPPL's own PNG reader once looped for ever on
// such a PNG, writing the same error), nothing the job started is left
// running, and the next job prints whole.
TEST_F(PrinterAppTest, DamagedImagesAndRasterAreAbortedWithTheirReasonAndTheNextJobPrints) {
  QX_SKIP_IF_MISSING(::access("/usr/bin/pngtopnm", X_OK) == 0 ? "" : "pngtopnm is not installed (Debian: netpbm)");
  std::string lines;
  for (int i = 0; i < 64 * 64; ++i) lines += {static_cast<char>(i), static_cast<char>(i / 64 * 4), '\x80'};
  const std::string png = pngtest::Png(64, 64, 8, pngtest::kRgb, lines);
  const std::string jpeg = ReadFile(MakeImage(docs_.path(), "jpeg", "chart.jpg", {"-r40", "-dPAGES=1"}));
  const std::string pwg = ReadFile(MakeImage(docs_.path(), "pwgraster", "chart.pwg",
                                             {"-r300", "-dPAGES=1", "-sPAPERSIZE=a4", "-dFIXEDMEDIA"}));
  struct Case {
    const char* file;
    const char* format;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"cut.png", "image/png", png.substr(0, 275), "The PNG image is damaged or not PNG: pngtopnm cannot read it"},
      {"cut.jpg", "image/jpeg", jpeg.substr(0, jpeg.size() / 2), "The JPEG image is cut short"},
      {"cut.pwg", "image/pwg-raster", pwg.substr(0, pwg.size() / 2), "The raster document is damaged: page 1 ends after "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(docs_.path() / c.file, c.bytes);
    const auto sent = std::chrono::steady_clock::now();
    // PAPPL reads a raster document while it comes, and waits for the rest
    // as long as the client waits for an answer: the client gives up.
    const int id = std::string(c.format) == "image/pwg-raster"
                       ? server_->PrintAndGiveUp("qv", docs_.path() / c.file, c.format, "erin", "damaged", 5)
                       : server_->Print("qv", docs_.path() / c.file, c.format, "erin", "damaged");
    const JobOutcome outcome = server_->WaitForJob("qv", id);
    EXPECT_EQ(outcome.state, "aborted") << outcome.message;
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 60s);
  }
  const fs::path pdf = MakePdf(docs_.path(), 2);
  const int id = server_->Print("qv", pdf, "application/pdf", "erin", "good-after-damaged");
  EXPECT_EQ(server_->WaitForJob("qv", id).state, "completed");
  EXPECT_NE(JobInfo(server_->Printed("good-after-damaged"), docs_.path()).find("2 pages, "), std::string::npos);
  std::vector<std::string> running;
  for (const ProcessInfo& process : AllProcesses()) {
    if (process.group == server_->pid() && process.pid != server_->pid() && process.state != 'Z') {
      running.push_back(process.name);
    }
  }
  EXPECT_EQ(running, std::vector<std::string>{});
  EXPECT_LT(fs::file_size(server_->Log()), 1u << 20);
  const std::string log = server_->LogText();
  std::size_t readErrors = 0;
  for (std::size_t at = 0; (at = log.find("Read Error", at)) != std::string::npos; ++at) ++readErrors;
  EXPECT_LE(readErrors, 1u) << "the PNG was read again and again";
}

// A printer that takes a few kilobytes, then drops the connection.
class DroppingPrinter {
 public:
  DroppingPrinter() : port_(FreePort()) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen");
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~DroppingPrinter() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void Serve() {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    char buffer[4096];
    std::size_t taken = 0;
    while (taken < 8192) {
      ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      taken += static_cast<std::size_t>(got);
    }
    linger reset{1, 0};  // a reset, as a printer that is switched off
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(connection);
  }

  int port_;
  int listener_ = -1;
  std::thread thread_;
};

TEST_F(PrinterAppTest, PrinterThatFailsMidJobAbortsTheJobWithTheReason) {
  DroppingPrinter printer;
  server_->AddPrinter("net", "socket://127.0.0.1:" + std::to_string(printer.port()));
  int id = server_->Print("net", MakePdf(docs_.path(), 3), "application/pdf", "frank", "dropped",
                          "ATTR keyword print-color-mode color");
  JobOutcome outcome = server_->WaitForJob("net", id);
  EXPECT_EQ(outcome.state, "aborted");
  EXPECT_NE(outcome.message.find("The printer connection failed"), std::string::npos) << outcome.message;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The print job's own lines land in the job's log, marked with the job and
// at their level, not on the server's standard error, where the lines of all
// jobs would mix.
TEST_F(PrinterAppTest, JobsLinesLandInItsLogNotOnTheServersStandardError) {
  DroppingPrinter printer;
  server_->AddPrinter("net", "socket://127.0.0.1:" + std::to_string(printer.port()));
  int id = server_->Print("net", MakePdf(docs_.path(), 3), "application/pdf", "frank", "dropped",
                          "ATTR keyword print-color-mode color");
  ASSERT_EQ(server_->WaitForJob("net", id).state, "aborted");
  const std::vector<std::string> log = server_->JobLog(id);
  EXPECT_TRUE(HasLine(log, "E Writing the job to the printer failed (")) << Joined(log);
  EXPECT_TRUE(HasLine(log, "I The printer is ready to print.")) << Joined(log);
  const std::string errors = server_->StderrText();
  for (const char* line : {"Writing the job to the printer failed", "The printer is ready to print."}) {
    EXPECT_EQ(errors.find(line), std::string::npos) << line << " on the server's standard error:\n" << errors;
  }
}

// A job's choice with control characters is quoted with those shown as
// escapes, in the job's state message and its log alike, so that each stays
// one line whatever the client sent.
TEST_F(PrinterAppTest, ControlCharactersOfAChoiceAreShownAsEscapes) {
  // ipptool sends the line feed inside the quotes as it is.
  int id = server_->Print("qv", MakePdf(docs_.path(), 1), "application/pdf", "mallory", "forged",
                          "ATTR text skip-blank-pages \"true\nE forged line\"");
  JobOutcome outcome = server_->WaitForJob("qv", id);
  EXPECT_EQ(outcome.state, "aborted");
  // ipptool shows a backslash doubled, as PAPPL's log does.
  EXPECT_EQ(outcome.message, "the option skip-blank-pages=true\\\\nE forged line is refused: "
                             "true\\\\nE forged line is not a value of QXSkipBlank");
  const std::vector<std::string> log = server_->JobLog(id);
  EXPECT_TRUE(HasLine(log, "E the option skip-blank-pages=true\\\\nE forged line is refused: "
                           "true\\\\nE forged line is not a value of QXSkipBlank")) << Joined(log);
  EXPECT_FALSE(HasLine(log, "E forged line")) << Joined(log);
}

// An error line of the print job is the job's state message too, which IPP
// clients show: here a job that printed all its copies anyway.
TEST(PrinterAppServer, JobsErrorLineIsItsStateMessage) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  // Run by an ordinary user, the server's local socket lies in TMPDIR, which
  // this test takes away: its sub-commands could not reach it.
  QX_SKIP_IF_MISSING(::geteuid() == 0 ? "" : "needs root: without a TMPDIR, a server run by an ordinary user has no "
                                              "socket for its sub-commands");
  TempDir docs;
  // No folder for temporary files: the page file of uncollated copies cannot
  // be made, and the copies are printed from memory.
  AppServer server({}, {}, "127.0.0.1", {{"TMPDIR", (docs.path() / "missing").string()}});
  server.AddPrinter("qv", "file://" + server.Out().string());
  int id = server.Print("qv", MakePdf(docs.path(), 2), "application/pdf", "ivy", "copies",
                        "ATTR integer copies 2 "
                        "ATTR keyword multiple-document-handling separate-documents-uncollated-copies");
  JobOutcome outcome = server.WaitForJob("qv", id);
  EXPECT_EQ(outcome.state, "completed") << outcome.message;
  EXPECT_EQ(outcome.message, "Unable to create a temporay file");
  const std::string info = JobInfo(server.Printed("copies"), docs.path());
  EXPECT_NE(info.find("4 pages, "), std::string::npos) << info;
  EXPECT_NE(info.find("a whole job"), std::string::npos) << info;
  const std::vector<std::string> log = server.JobLog(id);
  EXPECT_TRUE(HasLine(log, "E Unable to create a temporay file")) << Joined(log);
  EXPECT_TRUE(HasLine(log, "I The printer is ready to print.")) << Joined(log);
  EXPECT_EQ(server.StderrText().find("Unable to create"), std::string::npos) << server.StderrText();
}

// The failures ipp-everywhere.test reports that our printers cannot mend
// truthfully: they have no way to identify themselves, and PAPPL applies no
// per-page overrides.
bool OnlyUntruthfulClaimsMissing(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  int expectations = 0;
  while (std::getline(lines, line)) {
    if (line.find("EXPECTED:") == std::string::npos) continue;
    ++expectations;
    if (line.find("identify-actions-") == std::string::npos && line.find("overrides-supported") == std::string::npos) {
      return false;
    }
  }
  return expectations > 0;
}

TEST_F(PrinterAppTest, PassesTheIppConformanceTests) {
  fs::path raster =
      MakeImage(docs_.path(), "pwgraster", "chart.pwg", {"-r300", "-dPAGES=1", "-sPAPERSIZE=a4", "-dFIXEDMEDIA"});
  // The conformance tests want printer-up-time above 0: it counts whole
  // seconds from the server's start.
  const std::string upTime =
      "{ NAME \"up-time\" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
      "ATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\n"
      "ATTR uri printer-uri $uri\n"
      "ATTR keyword requested-attributes printer-up-time\n"
      "STATUS successful-ok EXPECT printer-up-time OF-TYPE integer WITH-VALUE >0 }\n";
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (server_->Ipptool("qv", upTime).status != 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(50ms);
  }
  RunResult ipp20 = qxtest::Run({kIpptool, "-t", "-f", raster.string(), server_->Uri("qv"),
                         "/usr/share/cups/ipptool/ipp-2.0.test"});
  EXPECT_EQ(ipp20.status, 0) << ipp20.out << ipp20.err;
  RunResult everywhere = qxtest::Run({kIpptool, "-t", "-f", raster.string(), server_->Uri("qv"),
                              "/usr/share/cups/ipptool/ipp-everywhere.test"});
  EXPECT_TRUE(everywhere.status == 0 || OnlyUntruthfulClaimsMissing(everywhere.out))
      << everywhere.out << everywhere.err;
}

TEST(PrinterAppServer, TakesItsDefaultsFromTheModelAndKeepsThemAcrossRestarts) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  AppServer server({{"PageSize", "Letter"}, {"QXDuplex", "DuplexNoTumble"}, {"QXMonoColor", "Mono"},
                    {"InputSlot", "Tray1"}, {"MediaType", "Thick"}, {"QXResolution", "Draft"},
                    {"QXSkipBlank", "ON"}});
  server.AddPrinter("office", "file://" + server.Out().string());
  const std::string query =
      "{ NAME \"defaults\" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
      "ATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\n"
      "ATTR uri printer-uri $uri\nSTATUS successful-ok\n"
      "DISPLAY media-default DISPLAY sides-default DISPLAY print-color-mode-default DISPLAY media-col-default\n"
      "DISPLAY print-quality-default DISPLAY skip-blank-pages-default DISPLAY printer-make-and-model }\n";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "as added" : "after a restart");
    RunResult shown = server.Ipptool("office", query);
    EXPECT_EQ(Shown(shown.out, "media-default"), "na_letter_8.5x11in") << shown.out;
    EXPECT_EQ(Shown(shown.out, "sides-default"), "two-sided-long-edge");
    EXPECT_EQ(Shown(shown.out, "print-color-mode-default"), "monochrome");
    EXPECT_EQ(Shown(shown.out, "print-quality-default"), "draft");
    EXPECT_EQ(Shown(shown.out, "skip-blank-pages-default"), "true");
    EXPECT_EQ(Shown(shown.out, "printer-make-and-model"), "Quorvex QV7400");
    std::string media = Shown(shown.out, "media-col-default");
    EXPECT_NE(media.find("media-source=tray-1"), std::string::npos) << media;
    EXPECT_NE(media.find("media-type=stationery-heavyweight"), std::string::npos) << media;
    server.Stop();
    server.Start();
  }
}

// The listening sockets of a port in /proc/net/tcp{,6}: their local addresses.
std::vector<std::string> Listeners(int port) {
  std::vector<std::string> addresses;
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, "%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.substr(local.size() - 4) == hexPort) addresses.push_back(local);
    }
  }
  return addresses;
}

TEST(PrinterAppServer, ListensOnLoopbackOnlyUnlessToldOtherwise) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  AppServer server;
  std::vector<std::string> addresses = Listeners(server.port());
  ASSERT_FALSE(addresses.empty());
  for (const std::string& address : addresses) {
    const bool loopback = address.rfind("0100007F:", 0) == 0 ||  // 127.0.0.1
                          address.rfind("00000000000000000000000001000000:", 0) == 0;  // ::1
    EXPECT_TRUE(loopback) << address;
  }
}

}  // namespace

namespace {

// A page qxjobinfo wrote: its size and samples (1 or 3 a pixel).
struct PageImage {
  int width = 0, height = 0, channels = 0;
  std::string samples;
};

PageImage ReadPnm(const fs::path& file) {
  std::istringstream data(ReadFile(file));
  std::string magic;
  int maxValue = 0;
  PageImage image;
  data >> magic >> image.width >> image.height >> maxValue;
  data.get();
  image.channels = magic == "P6" ? 3 : 1;
  image.samples.assign(std::istreambuf_iterator<char>(data), {});
  return image;
}

TEST_F(PrinterAppTest, RasterLinesLandAtThePagesTopLeftOnWhite) {
  const int width = 600, height = 800;
  // In colour, so that the samples come out as they went in.
  int id = server_->Print("qv", MakeUrf(docs_.path(), width, height), "image/urf", "gina", "gradient",
                          "ATTR keyword print-color-mode color");
  ASSERT_EQ(server_->WaitForJob("qv", id).state, "completed");
  fs::path job = docs_.path() / "gradient.prn", pages = docs_.path() / "pages";
  WriteFile(job, server_->Printed("gradient"));
  fs::create_directories(pages);
  RunResult info = qxtest::Run({QX_JOBINFO, "--pages", pages.string(), job.string()});
  ASSERT_EQ(info.status, 0) << info.out << info.err;
  fs::path page = pages / "page-0001.pgm";
  if (!fs::exists(page)) page = pages / "page-0001.ppm";
  PageImage image = ReadPnm(page);
  ASSERT_EQ(image.width, 2480);
  ASSERT_EQ(image.height, 3508);
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int expected = x < width && y < height ? (x + y) & 0xff : 255;
      const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * image.channels;
      for (int c = 0; c < image.channels; ++c) {
        if (static_cast<unsigned char>(image.samples[at + c]) != expected && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(static_cast<unsigned char>(image.samples[at + c]))
                        << ", not " << expected;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

TEST_F(PrinterAppTest, WebPagesOfTheSystemAndThePrinterAnswer) {
  for (const char* path : {"/", "/qv/", "/qv/printing", "/qv/media", "/qv/jobs", "/qv/supplies", "/config"}) {
    SCOPED_TRACE(path);
    const std::string status = HttpStatus(server_->port(), path);
    EXPECT_NE(status.find(" 200 "), std::string::npos) << status;
    ASSERT_TRUE(Accepts(server_->port())) << "the server is gone; its log:\n" << server_->LogText();
  }
}

}  // namespace

namespace {

// An IPv4 address of this machine other than loopback, or "".
std::string MachineAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
        (entry->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

TEST(PrinterAppServer, RemoteChangesWithoutAPasswordAreRefused) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  const std::string address = MachineAddress();
  QX_SKIP_IF_MISSING(address.empty() ? "this machine has no network address but loopback" : "");
  // Opened to the network, with the web pages' remote administration on.
  AppServer server({}, {"-o", "listen-hostname=" + address, "-o", "server-options=no-tls,web-remote"}, address);
  server.AddPrinter("qv", "file://" + server.Out().string());
  const std::string header =
      "GROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n"
      "ATTR name requesting-user-name \"mallory\"\n";
  RunResult paused =
      server.Ipptool("qv", "{ NAME \"pause\" OPERATION Pause-Printer " + header + "STATUS successful-ok }\n", {}, address);
  EXPECT_NE(paused.status, 0) << "a remote Pause-Printer was taken:\n" << paused.out;
  const std::string page = HttpStatus(server.port(), "/qv/printing", address);
  EXPECT_EQ(page.find(" 200 "), std::string::npos) << "the defaults page opened to a remote client: " << page;
  // Reading is open to all, and shows the printer as it was.
  RunResult state = server.Ipptool(
      "qv", "{ NAME \"state\" OPERATION Get-Printer-Attributes " + header + "STATUS successful-ok DISPLAY printer-state }\n",
      {}, address);
  EXPECT_EQ(Shown(state.out, "printer-state"), "idle") << state.out;
}

}  // namespace

namespace {

// Whether an avahi-daemon answers on its socket (one that ended may have
// left the socket file behind).
bool AvahiRunning() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "/run/avahi-daemon/socket");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answered = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return answered;
}

// Needs a running avahi-daemon: scripts/test starts one as root (so CI
// runs this test); elsewhere, without one, the test says so and is skipped.
TEST(PrinterAppServer, NewPrinterIsAdvertisedAsAnIppEverywherePrinter) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  QX_SKIP_IF_MISSING(::access("/usr/bin/ippfind", X_OK) == 0 ? "" : "ippfind is not installed (Debian: cups-ipp-utils)");
  QX_SKIP_IF_MISSING(AvahiRunning() ? "" : "avahi-daemon is not running (scripts/services starts it, as root)");
  AppServer server;
  const std::string name = "found" + std::to_string(::getpid());
  server.AddPrinter(name, "file://" + server.Out().string());
  const std::string wanted = ":" + std::to_string(server.port()) + "/ipp/print/" + name;
  std::string seen;
  for (int round = 0; round < 5 && seen.find(wanted) == std::string::npos; ++round) {
    seen = qxtest::Run({"/usr/bin/ippfind", "_ipp._tcp,_print", "-T", "3"}).out;
  }
  EXPECT_NE(seen.find(wanted), std::string::npos) << "ippfind saw:\n" << seen;
}

}  // namespace

namespace {

constexpr char kDebianPython[] = "/usr/bin/python3";

std::string BrowserMissing() {
  if (std::string missing = PrinterAppMissing(); !missing.empty()) return missing;
  if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/chromedriver", X_OK) != 0) {
    return "headless Chromium is not installed (Debian: chromium, chromium-driver)";
  }
  if (qxtest::Run({kDebianPython, "-c", "import selenium"}).status != 0) {
    return "Selenium is not installed (Debian: python3-selenium)";
  }
  return "";
}

// The icons the browser showed on the printer's page (web_defaults.py wrote
// them as it fetched them): each the program's own at its size, none of
// PAPPL's stock images.
void ExpectOwnIconsShown(const std::string& browsed, const fs::path& icons, int server) {
  struct Shown {
    const char* name;
    std::uint32_t size;
    const char* decoded;  // the size the browser decoded it at, when it shows it as an image
  };
  const Shown kShown[] = {{"header-icon", 48, "48x48"}, {"printer-icon", 128, "128x128"}, {"page-icon", 128, nullptr}};
  const std::vector<std::string> pappl = PapplImages(server);
  ASSERT_FALSE(pappl.empty()) << "no stock image found in PAPPL's library";
  for (const Shown& icon : kShown) {
    SCOPED_TRACE(icon.name);
    const fs::path file = icons / (std::string(icon.name) + ".png");
    ASSERT_TRUE(fs::exists(file));
    ExpectOwnIcon(ReadFile(file), icon.size, pappl);
    if (icon.decoded) {
      EXPECT_NE(browsed.find(std::string(icon.name) + ": " + icon.decoded + " shown"), std::string::npos) << browsed;
    }
  }
}

TEST_F(PrinterAppTest, WebPageShowsTheProductAndItsDefaultPaperIsTheNextJobsPaper) {
  QX_SKIP_IF_MISSING(BrowserMissing());
  // The screenshot stays in the tests' output folder; the browser's profile
  // and the icons it saw go with the scratch folder.
  const fs::path output = fs::path(QX_BUILD_DIR) / "tests" / "output";
  fs::create_directories(output);
  const fs::path screenshot = output / "printer-web-page.png";
  fs::remove(screenshot);
  const fs::path icons = docs_.path() / "icons";
  fs::create_directories(icons);
  RunResult browsed = qxtest::Run({kDebianPython, (fs::path(QX_SOURCE_DIR) / "tests" / "web_defaults.py").string(),
                                   "http://localhost:" + std::to_string(server_->port()), "qv", screenshot.string(),
                                   (docs_.path() / "profile").string(), icons.string()});
  ASSERT_EQ(browsed.status, 0) << browsed.out << browsed.err;
  std::cout << browsed.out;  // what the browser did, and where the screenshot is
  EXPECT_TRUE(fs::exists(screenshot) && fs::file_size(screenshot) > 0);
  EXPECT_NE(browsed.out.find("header bar: Quorvex Printer Application\n"), std::string::npos) << browsed.out;
  ExpectOwnIconsShown(browsed.out, icons, server_->pid());
  int id = server_->Print("qv", MakePdf(docs_.path(), 1), "application/pdf", "hana", "after-the-web-page");
  ASSERT_EQ(server_->WaitForJob("qv", id).state, "completed");
  std::string info = JobInfo(server_->Printed("after-the-web-page"), docs_.path());
  EXPECT_NE(info.find("PAPER=LETTER"), std::string::npos) << info;
  EXPECT_NE(info.find("SOURCETRAY=TRAY1"), std::string::npos) << info;
  EXPECT_NE(info.find("2550 x 3300 pixels"), std::string::npos) << info;
  std::cout << "the next job:\n" << info;
}

}  // namespace

namespace {

// A server whose renderer has low limits, so that hostile documents meet
// them soon. Its folder for temporary files is one of its own, shared by
// every user as /tmp is, so that what its jobs leave there is told apart
// from other programs' files.
class PrinterAppLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_SKIP_IF_MISSING(PrinterAppMissing());
    fs::permissions(tmp_.path(), fs::perms::all | fs::perms::sticky_bit);
    server_ = std::make_unique<AppServer>(
        std::map<std::string, std::string>{},
        std::vector<std::string>{"-o", "render-cpu-seconds=" + std::to_string(kTestCpuSeconds), "-o",
                                 "render-memory-mb=" + std::to_string(kTestMemoryMb)},
        "127.0.0.1", EnvChanges{{"TMPDIR", tmp_.path().string()}});
    server_->AddPrinter("qv", "file://" + server_->Out().string());
  }
  void TearDown() override { server_.reset(); }

  static const char* Format(const std::string& file) {
    return file.ends_with(".pdf") ? "application/pdf" : "application/postscript";
  }

  // The processes the server started that still run: the renderers.
  std::vector<ProcessInfo> Children() const {
    std::vector<ProcessInfo> children = AllProcesses();
    std::erase_if(children, [&](const ProcessInfo& p) { return p.parent != server_->pid() || p.state == 'Z'; });
    return children;
  }

  // What the job's temporary files could be left as.
  std::set<std::string> Leftovers() const {
    std::set<std::string> found;
    for (const fs::path& dir : {fs::path("/dev/shm"), tmp_.path()}) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find("qxrender") != std::string::npos ||
            entry.path().filename().string().starts_with("gs_")) {
          found.insert(entry.path().string());
        }
      }
    }
    return found;
  }

  TempDir tmp_{Reach::Everyone};  // the server's TMPDIR
  std::unique_ptr<AppServer> server_;
  TempDir docs_;
};

std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// A document that would keep the printer busy for ever, or grow until the
// machine's memory runs out, is aborted at its limit, which the job's state
// message names; the next job prints at once and whole, and nothing of the
// hostile ones is left behind.
TEST_F(PrinterAppLimitsTest, DocumentThatPassesALimitIsAbortedWithItAndTheNextJobPrints) {
  const std::set<std::string> before = Leftovers();
  const fs::path good = MakePdf(docs_.path(), 2);
  for (const HostileDocument& document : BoundlessDocuments(docs_.path())) {
    SCOPED_TRACE(document.name);
    const int id = server_->Print("qv", docs_.path() / document.file, Format(document.file), "mallory", "hostile");
    const JobOutcome outcome = server_->WaitForJob("qv", id);
    EXPECT_EQ(outcome.state, "aborted") << outcome.message;
    EXPECT_EQ(outcome.message, Capitalized(document.reason) + ": the job is aborted.");
    const int next = server_->Print("qv", good, "application/pdf", "erin", "after");
    EXPECT_EQ(server_->WaitForJob("qv", next).state, "completed");
    const std::string info = JobInfo(server_->Printed("after"), docs_.path());
    EXPECT_NE(info.find("2 pages, "), std::string::npos) << info;
    EXPECT_NE(info.find("a whole job"), std::string::npos) << info;
  }
  EXPECT_EQ(Children().size(), 0u) << "a renderer still runs";
  std::set<std::string> after = Leftovers();
  for (const std::string& old : before) after.erase(old);
  EXPECT_TRUE(after.empty()) << "left behind: " << *after.begin();
  std::string spooled;
  for (auto waited = 0ms; waited < 30s; waited += 50ms) {
    spooled.clear();
    for (const auto& entry : fs::directory_iterator(server_->Spool())) spooled += entry.path().filename().string() + " ";
    if (spooled.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(spooled, "") << "left in the spool folder";
}

// What Ghostscript must refuse (reading a secret or another user's file in
// the temporary folder, writing outside the job, starting a program) is
// refused: each document catches the refusal and prints its page white,
// which a success would have made black. The other user's files lie in the
// server's folder for temporary files, where the renderer's own folder is
// made, which goes with each job.
TEST_F(PrinterAppLimitsTest, DocumentThatReachesOutOfItsJobPrintsWithoutTheEffect) {
  WriteFile(docs_.path() / "white.ps", "%!PS\nshowpage\n");
  for (const ReachingDocument& document : ReachingDocuments(docs_.path(), tmp_.path())) {
    SCOPED_TRACE(document.name);
    const int id = server_->Print("qv", docs_.path() / document.file, "application/postscript", "mallory", "reach");
    EXPECT_EQ(server_->WaitForJob("qv", id).state, "completed");
    const std::string printed = server_->Printed("reach");
    const int white = server_->Print("qv", docs_.path() / "white.ps", "application/postscript", "mallory", "reach");
    EXPECT_EQ(server_->WaitForJob("qv", white).state, "completed");
    EXPECT_TRUE(printed == server_->Printed("reach")) << "not the one white page:\n" << JobInfo(printed, docs_.path());
    ExpectNoEffect(document);
    EXPECT_EQ(RendererFoldersIn(tmp_.path()), std::vector<std::string>{});
  }
}

// A document may use its own folder for temporary files, as -dSAFER lets it:
// it makes, writes, reads and removes a file there, and its page comes out
// black, as a PDF job after it does whole. Where the kernel has no file
// rules to keep the renderer in that folder, the renderer may write nowhere,
// and the page comes out white.
TEST_F(PrinterAppLimitsTest, DocumentThatUsesItsOwnTemporaryFolderPrints) {
  WriteFile(docs_.path() / "tempfile.ps", OwnTempFileDocument());
  WriteFile(docs_.path() / "black.ps", "%!PS\n0 0 0 setrgbcolor clippath fill showpage\n");
  WriteFile(docs_.path() / "white.ps", "%!PS\nshowpage\n");
  const int id = server_->Print("qv", docs_.path() / "tempfile.ps", "application/postscript", "mallory", "temp");
  EXPECT_EQ(server_->WaitForJob("qv", id).state, "completed");
  const std::string printed = server_->Printed("temp");
  const std::string expected = qx::sandbox::FileRulesAvailable() ? "black.ps" : "white.ps";
  const int reference = server_->Print("qv", docs_.path() / expected, "application/postscript", "mallory", "temp");
  EXPECT_EQ(server_->WaitForJob("qv", reference).state, "completed");
  EXPECT_TRUE(printed == server_->Printed("temp"))
      << "not " << expected << ":\n" << JobInfo(printed, docs_.path()) << Joined(server_->JobLog(id));
  const int pdf = server_->Print("qv", MakePdf(docs_.path(), 2), "application/pdf", "erin", "after");
  EXPECT_EQ(server_->WaitForJob("qv", pdf).state, "completed");
  const std::string info = JobInfo(server_->Printed("after"), docs_.path());
  EXPECT_NE(info.find("2 pages, "), std::string::npos) << info;
  EXPECT_NE(info.find("a whole job"), std::string::npos) << info;
  // Nothing is left there but, run by an ordinary user, the server's socket.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp_.path())) {
    if (entry.path().filename() != "quorvex-printer-app" + std::to_string(::geteuid()) + ".sock") {
      left.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// What the document prints goes to the job's log, not the server's standard
// error, and only so much of it: a PostScript print loop (which writes tens
// of megabytes a second, with control characters in them) still ends at the
// processor time limit with its reason, the server's log and standard error
// stay small, and the next job prints whole.
TEST_F(PrinterAppLimitsTest, DocumentThatPrintsWithoutEndIsAbortedAndLeavesTheLogsSmall) {
  constexpr std::uintmax_t kSmall = 1024 * 1024;
  WriteFile(docs_.path() / "print.ps", "%!PS\n{ (x\\033[2Jy\\n) print } loop\n");
  const int id = server_->Print("qv", docs_.path() / "print.ps", "application/postscript", "mallory", "print");
  const JobOutcome outcome = server_->WaitForJob("qv", id);
  EXPECT_EQ(outcome.state, "aborted") << outcome.message;
  EXPECT_EQ(outcome.message, Capitalized(CpuReason()) + ": the job is aborted.");
  const int next = server_->Print("qv", MakePdf(docs_.path(), 2), "application/pdf", "erin", "after");
  EXPECT_EQ(server_->WaitForJob("qv", next).state, "completed");
  const std::string info = JobInfo(server_->Printed("after"), docs_.path());
  EXPECT_NE(info.find("2 pages, "), std::string::npos) << info;
  EXPECT_NE(info.find("a whole job"), std::string::npos) << info;
  std::cout << "the server's log: " << fs::file_size(server_->Log()) << " bytes, its standard error: "
            << fs::file_size(server_->Stderr()) << " bytes\n";
  EXPECT_LT(fs::file_size(server_->Log()), kSmall);
  EXPECT_LT(fs::file_size(server_->Stderr()), kSmall);
  const std::vector<std::string> log = server_->JobLog(id);
  const auto printedLines = std::count(log.begin(), log.end(), "I Renderer: x^[[2Jy");
  EXPECT_GT(printedLines, 0) << Joined(log);
  EXPECT_LE(printedLines, 200) << Joined(log);
  EXPECT_TRUE(HasLine(log, "I Renderer: the rest of its messages is left out (")) << Joined(log);
  EXPECT_EQ(server_->LogText().find('\x1b'), std::string::npos) << "a control character in the server's log";
  EXPECT_EQ(server_->StderrText().find("[2Jy"), std::string::npos) << "the document's output on the server's standard error";
}

// Run by root, the server's renderer is another user without privileges, in
// a network of its own and behind its filter; a cancel ends it at once,
// whatever it is doing.
TEST_F(PrinterAppLimitsTest, RendererIsUnprivilegedAndACancelEndsItAtOnce) {
  WriteFile(docs_.path() / "busy.ps", "%!PS\n{} loop\n");
  const int id = server_->Print("qv", docs_.path() / "busy.ps", "application/postscript", "mallory", "busy");
  std::vector<ProcessInfo> renderers;
  for (auto waited = 0ms; waited < 10s && renderers.empty(); waited += 20ms) {
    std::this_thread::sleep_for(20ms);
    renderers = Children();
  }
  ASSERT_EQ(renderers.size(), 1u);
  const Confinement confinement = ConfinementOf(renderers[0].pid);
  RunResult cancelled = server_->App({"cancel", "-d", "qv", "-j", std::to_string(id)});
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  const auto asked = std::chrono::steady_clock::now();
  while (!Children().empty() && std::chrono::steady_clock::now() - asked < 10s) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Children().empty()) << "the renderer outlived the cancel";
  EXPECT_EQ(server_->WaitForJob("qv", id).state, "canceled");
  if (::geteuid() == 0) {
    ExpectUnprivilegedAndConfined(confinement);
  } else {
    EXPECT_EQ(StatusLine(confinement.status, "NoNewPrivs:"), "NoNewPrivs:\t1") << confinement.status;
    EXPECT_EQ(StatusLine(confinement.status, "Seccomp:"), "Seccomp:\t2") << confinement.status;
    if (confinement.users != confinement.ownUsers) ExpectNoCapabilities(confinement);
  }
}

// A limit out of its range keeps the server from starting, saying which.
TEST(PrinterAppServer, LimitOutOfRangeIsRefusedAtStart) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  TempDir scratch;
  RunResult started = qxtest::Run({TestBin("quorvex-printer-app").string(), "server", "-o",
                                   "spool-directory=" + scratch.path().string(), "-o", "render-cpu-seconds=0"},
                                  {"", {{"SNAP_COMMON", scratch.path().string()}}});
  EXPECT_NE(started.status, 0);
  EXPECT_NE(started.err.find("render-cpu-seconds must be a whole number from 1 to 86400, not \"0\""),
            std::string::npos)
      << started.err;
}

}  // namespace
