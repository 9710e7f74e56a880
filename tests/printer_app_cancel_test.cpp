// SPDX-License-Identifier: Apache-2.0
// Cancel-Job and SIGTERM end a printer application job within seconds
// wherever it is: while its renderer draws a slow page, while pages flow
// from a renderer that would go on after its reader went, after the
// renderer sent a damaged page record, or while the printer does not read.
// Then the renderer is gone (killed and reaped, no zombie) and the printer
// got the cancel sequence and the trailer where it read; a printer that
// reads nothing has its connection closed instead. The renderer is the
// stand-in (tests/standin_renderer.cpp), told how to misbehave.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_network_printer.h"
#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;
using namespace std::chrono_literals;

// How long a stop may take at most before the test fails: "within
// seconds", with room for a loaded machine and the 5 s a printer that
// does not read is given for the cancel sequence. Never a measure of speed.
constexpr auto kStopBound = 30s;
// How long the job may take to reach its moment.
constexpr auto kReachBound = 60s;

// What a printer that stops reading takes first.
constexpr std::size_t kReadBeforeHanging = 100 * 1024;

// Asks `done` until it says yes, at most `bound` long; whether it did.
bool Within(std::chrono::milliseconds bound, const std::function<bool()>& done) {
  return ComesTrueWithin(bound, done);
}

bool Ended(const JobOutcome& outcome) {
  return outcome.state == "completed" || outcome.state == "canceled" || outcome.state == "aborted";
}

// Whether any line of job `id`'s log holds `text`.
bool Logged(const AppServer& server, int id, const std::string& text) {
  for (const std::string& line : server.JobLog(id)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The pid the stand-in renderer of job `id` said it has; 0 before it did.
int RendererPid(const AppServer& server, int id) {
  constexpr char kMark[] = "Renderer: pid: ";
  for (const std::string& line : server.JobLog(id)) {
    const std::size_t at = line.find(kMark);
    if (at != std::string::npos) return std::stoi(line.substr(at + sizeof kMark - 1));
  }
  return 0;
}

// Whether `pid` is still a process of the server's group, a zombie too.
bool InGroup(int pid, int group) {
  for (const ProcessInfo& process : AllProcesses()) {
    if (process.pid == pid && process.group == group) return true;
  }
  return false;
}

// Where the job is when it is stopped.
enum class Moment {
  kSlowPage,      // the renderer draws the second page, for minutes
  kBetweenPages,  // pages flow; the renderer goes on after its reader went
  kAfterBadPage,  // a page printed, then a damaged page record, and the renderer draws on
  kBadFirstPage,  // a damaged record first ("No pages found!"), and the renderer draws on
  kNotReading,    // the printer took the job's start and reads no more
};

enum class Stop { kCancel, kSigterm };

struct StopCase {
  const char* name;
  Moment moment;
  Stop stop;
};

// Its name in the test's name and messages.
void PrintTo(const StopCase& stopCase, std::ostream* out) { *out << stopCase.name; }

// The stand-in's commands for the moment: its pid first, for the test to
// look for its process afterwards.
std::string RendererCommands(Moment moment) {
  switch (moment) {
    case Moment::kSlowPage: return "pid\npage 64 64 0\nspin 600\n";
    case Moment::kBetweenPages: return "pid\npages 100000 64 64 0 0.01\n";
    case Moment::kAfterBadPage: return "pid\npage 64 64 0\ndamaged\nspin 600\n";
    case Moment::kBadFirstPage: return "pid\ndamaged\nspin 600\n";
    case Moment::kNotReading: return "pid\npages 100000 1240 1754 noise 0.01\n";
  }
  return {};
}

class PrinterAppStopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    QX_SKIP_IF_MISSING(PrinterAppMissing());
    const Moment moment = GetParam().moment;
    if (moment == Moment::kNotReading) {
      printer_ = std::make_unique<RawPrinter>("127.0.0.2");
      printer_->StopReadingAfter(kReadBeforeHanging);
    }
    server_ = std::make_unique<AppServer>(std::map<std::string, std::string>{}, std::vector<std::string>{},
                                          "127.0.0.1", StandinRendererApp::Env(RendererCommands(moment)),
                                          std::vector<std::string>{}, app_.Program());
    server_->AddPrinter("qv", printer_ ? printer_->Uri() : "file://" + server_->Out().string());
    const fs::path document = docs_.path() / "doc.ps";
    WriteFile(document, "%!PS\nshowpage\n");
    id_ = server_->Print("qv", document, "application/postscript", "erin", "stopped");
    ASSERT_GT(id_, 0);
  }

  void TearDown() override {
    server_.reset();  // before the printer, whose connection it may hold
    printer_.reset();
  }

  // Waits until the job is at its moment; whether it got there.
  bool Reached() {
    const AppServer& server = *server_;
    switch (GetParam().moment) {
      case Moment::kSlowPage:
        return Within(kReachBound, [&] { return server.JobState("qv", id_).impressions >= 1; });
      case Moment::kBetweenPages:
        return Within(kReachBound, [&] { return server.JobState("qv", id_).impressions >= 3; });
      case Moment::kAfterBadPage:
        return Within(kReachBound, [&] { return Logged(server, id_, "page 2 has a damaged header"); });
      case Moment::kBadFirstPage:
        return Within(kReachBound, [&] { return Logged(server, id_, "No pages found!"); });
      case Moment::kNotReading:
        return Within(kReachBound, [&] { return printer_->Received() >= kReadBeforeHanging; }) && WritesBlocked();
    }
    return false;
  }

  // What the server has queued on the printer's connection grows no more
  // for a second: before that a cancel sequence may still fit into the
  // connection's buffers.
  bool WritesBlocked() { return printer_->SenderStalledWithin(kReachBound); }

  // Whether the job's renderer is still a process of the server's, once
  // it had said its pid.
  void ExpectRendererGone(int renderer) {
    ASSERT_GT(renderer, 0) << "the stand-in renderer did not say its pid\n" << server_->LogText();
    EXPECT_FALSE(InGroup(renderer, server_->pid())) << "the renderer " << renderer << " is left";
  }

  // The printer's bytes: the job's start, then the cancel sequence and
  // the trailer; nothing at all when no page was begun.
  void ExpectCancelSequence() {
    const std::string printed = server_->Printed("stopped");
    if (GetParam().moment == Moment::kBadFirstPage) {
      EXPECT_EQ(printed.find("@PJL"), std::string::npos) << "no page was begun, yet the printer got a job";
      return;
    }
    const std::string info = JobInfo(printed, docs_.path());
    EXPECT_NE(info.find("Trailer: EOJ NAME="), std::string::npos) << info;
    EXPECT_NE(info.find(" bytes: cancelled "), std::string::npos) << info;
  }

  // Cancel-Job, and the job is canceled within the bound.
  void CancelJob() {
    const RunResult cancelled = server_->App({"cancel", "-d", "qv", "-j", std::to_string(id_)});
    ASSERT_EQ(cancelled.status, 0) << cancelled.err;
    JobOutcome outcome;
    EXPECT_TRUE(Within(kStopBound, [&] { return Ended(outcome = server_->JobState("qv", id_)); }))
        << "the job is still " << outcome.state << " (" << outcome.message << ")";
    EXPECT_EQ(outcome.state, "canceled") << outcome.message;
    if (GetParam().moment == Moment::kNotReading) {
      EXPECT_EQ(outcome.message, "The cancel sequence could not be sent to the printer.");
    }
  }

  // SIGTERM, and the server ends within the bound.
  void StopServer() {
    const int pid = server_->pid();
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(Within(kStopBound, [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }))
        << "SIGTERM did not stop the server";
  }

  // The server closed the connection of a printer that does not read: once
  // it reads again, it comes to the end of it, after a part of the job and
  // no cancel sequence.
  void ExpectConnectionClosed() {
    printer_->Resume();
    EXPECT_TRUE(Within(kStopBound, [&] { return !printer_->SenderQueued(); })) << "the connection is still open";
    const std::vector<std::string> connections = printer_->Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].rfind("\x1b%-12345X@PJL", 0), 0u);
    EXPECT_EQ(JobInfo(connections[0], docs_.path()).find("cancelled"), std::string::npos);
  }

  StandinRendererApp app_;
  TempDir docs_;
  std::unique_ptr<RawPrinter> printer_;
  std::unique_ptr<AppServer> server_;
  int id_ = 0;
};

// The job stopped at its moment ends within seconds: the renderer is gone,
// and the printer has the cancel sequence, or, not reading, its connection
// closed without it.
TEST_P(PrinterAppStopTest, EndsTheJobWithinSeconds) {
  ASSERT_TRUE(Reached()) << server_->LogText();
  const int renderer = RendererPid(*server_, id_);
  if (GetParam().stop == Stop::kCancel) {
    CancelJob();
  } else {
    StopServer();
  }
  ExpectRendererGone(renderer);
  if (GetParam().moment == Moment::kNotReading) {
    ExpectConnectionClosed();
  } else {
    ExpectCancelSequence();
  }
}

const StopCase kStopCases[] = {
    {"CancelWhileASlowPageRenders", Moment::kSlowPage, Stop::kCancel},
    {"CancelBetweenPages", Moment::kBetweenPages, Stop::kCancel},
    {"CancelAfterABadPageRecord", Moment::kAfterBadPage, Stop::kCancel},
    {"CancelAfterABadFirstRecord", Moment::kBadFirstPage, Stop::kCancel},
    {"CancelWhileThePrinterDoesNotRead", Moment::kNotReading, Stop::kCancel},
    {"SigtermWhileASlowPageRenders", Moment::kSlowPage, Stop::kSigterm},
    {"SigtermBetweenPages", Moment::kBetweenPages, Stop::kSigterm},
    {"SigtermAfterABadPageRecord", Moment::kAfterBadPage, Stop::kSigterm},
    {"SigtermWhileThePrinterDoesNotRead", Moment::kNotReading, Stop::kSigterm},
};

INSTANTIATE_TEST_SUITE_P(Moments, PrinterAppStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
