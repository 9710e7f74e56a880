// SPDX-License-Identifier: Apache-2.0
// The printer application under faults: a server killed mid-job, requests
// beyond its limits, renderers beyond its processors, a port another program
// holds, a device that cannot be changed. Each time the server says what
// happened, and the next job prints.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;
using namespace std::chrono_literals;

constexpr char kInterrupted[] =
    "The server stopped while this job was printing: the printer got part of it. Print it again.";

// Waits at most `bound` for the process `pid` (a child of the test) to end;
// whether it did.
bool EndsWithin(int pid, std::chrono::milliseconds bound) {
  for (auto waited = 0ms; waited < bound; waited += 20ms) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The spool's files of job `id` of the first printer.
std::vector<std::string> SpoolFilesOf(const AppServer& server, int id) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "p00001j%09d-", id);
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(server.Spool())) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path().filename().string());
  }
  return found;
}

// The renderers still running that `server` started, wherever they went.
std::vector<ProcessInfo> RenderersOf(int serverGroup) {
  std::vector<ProcessInfo> found = AllProcesses();
  std::erase_if(found, [&](const ProcessInfo& p) {
    return p.group != serverGroup || p.name != "qxrender" || p.state == 'Z';
  });
  return found;
}

// The processor time `pid` has used, in clock ticks.
long CpuTicks(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
  }
  return ticks;
}

bool PrintingAPage(const JobOutcome& outcome) { return outcome.state == "processing" && outcome.impressions >= 1; }

class PrinterAppFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { QX_SKIP_IF_MISSING(PrinterAppMissing()); }

  // A job that prints one page, then renders for ever.
  fs::path EndlessJob() const {
    const fs::path file = docs_.path() / "endless.ps";
    WriteFile(file, "%!PS\n/Helvetica findfont 40 scalefont setfont 100 600 moveto (One) show showpage\n{} loop\n");
    return file;
  }
  fs::path WhitePage() const {
    const fs::path file = docs_.path() / "white.ps";
    WriteFile(file, "%!PS\nshowpage\n");
    return file;
  }

  TempDir docs_;
};

// kill -9 of the server while a job prints: its renderer goes with it; at the
// next start the cut job is aborted with the reason (not left "processing"
// for ever), its files leave the spool, a new job prints, and SIGTERM then
// stops the server at once.
TEST_F(PrinterAppFaultsTest, JobCutByAKilledServerEndsAbortedAtTheNextStart) {
  AppServer server;
  server.AddPrinter("qv", "file://" + server.Out().string());
  const int id = server.Print("qv", EndlessJob(), "application/postscript", "erin", "cut");
  ASSERT_TRUE(PrintingAPage(server.WaitForJob("qv", id, PrintingAPage)));
  const int group = server.pid();
  ASSERT_EQ(RenderersOf(group).size(), 1u);
  ::kill(server.pid(), SIGKILL);
  ASSERT_TRUE(EndsWithin(server.pid(), 10s));
  for (auto waited = 0ms; waited < 10s && !RenderersOf(group).empty(); waited += 50ms) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(RenderersOf(group).empty()) << "the renderer outlived its server";

  server.Start();
  const JobOutcome outcome = server.JobState("qv", id);
  EXPECT_EQ(outcome.state, "aborted");
  EXPECT_EQ(outcome.message, kInterrupted);
  EXPECT_EQ(outcome.reasons, "aborted-by-system");
  EXPECT_TRUE(SpoolFilesOf(server, id).empty()) << SpoolFilesOf(server, id).front();
  const int next = server.Print("qv", WhitePage(), "application/postscript", "erin", "next");
  EXPECT_EQ(server.WaitForJob("qv", next).state, "completed");
  EXPECT_NE(JobInfo(server.Printed("next"), docs_.path()).find("a whole job"), std::string::npos);

  const int pid = server.pid();
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(EndsWithin(pid, 15s)) << "SIGTERM did not stop the server";
}

// SIGTERM while a document renders stops the server at once: the job ends
// on the printer with the cancel sequence, and prints again from its start
// at the next start.
TEST_F(PrinterAppFaultsTest, SigtermWhileAJobRendersStopsTheServer) {
  AppServer server;
  server.AddPrinter("qv", "file://" + server.Out().string());
  const int id = server.Print("qv", EndlessJob(), "application/postscript", "erin", "stopped");
  ASSERT_TRUE(PrintingAPage(server.WaitForJob("qv", id, PrintingAPage)));
  const int pid = server.pid();
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(EndsWithin(pid, 15s)) << "SIGTERM did not stop the server";
  EXPECT_TRUE(RenderersOf(pid).empty());
  const std::string info = JobInfo(server.Printed("stopped"), docs_.path());
  EXPECT_NE(info.find("cancel"), std::string::npos) << info;
  server.Start();
  const std::string again = server.JobState("qv", id).state;
  EXPECT_TRUE(again == "pending" || again == "processing") << again;
}

struct OversizedRequest {
  const char* name;
  std::string test;          // ipptool's test, with the answer it expects
  std::vector<std::string> args;
};

// A 200 MB document (past the default limit) is refused with
// client-error-request-entity-too-large whether it comes with its length, in
// chunks or compressed with gzip (PAPPL unpacks it as it reads), and never
// fills the spool; a request of thousands of
// requested-attributes values is refused at once. The server goes on.
TEST_F(PrinterAppFaultsTest, RequestsBeyondTheLimitsAreRefusedAndTheServerGoesOn) {
  AppServer server;
  server.AddPrinter("qv", "file://" + server.Out().string());
  const fs::path big = docs_.path() / "big.pdf";
  WriteFile(big, "%PDF-1.4\n");
  fs::resize_file(big, 200u * 1024 * 1024);
  const std::string header =
      "GROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n";
  const std::string print = "{ OPERATION Print-Job\n" + header +
                            "ATTR name requesting-user-name mallory\n"
                            "ATTR mimeMediaType document-format application/pdf\nFILE \"" +
                            big.string() + "\"\nSTATUS client-error-request-entity-too-large }\n";
  // Sent compressed (some 200 KB), it unpacks in the server past the limit:
  // refused as the LPRng wrapper refuses a gzip bomb, with the same reason.
  std::string compressed = print;
  compressed.insert(compressed.find("FILE "), "ATTR keyword compression gzip\nCOMPRESSION gzip\n");
  compressed.insert(compressed.rfind(" }"),
                    "\nEXPECT status-message WITH-VALUE \"The document is larger than this server takes (100 MB).\"");
  std::string values = "all";
  for (int i = 1; i < 3000; ++i) values += ",all";
  const std::vector<OversizedRequest> requests = {
      {"a 200 MB document with its length", print, {"-L"}},
      {"a 200 MB document in chunks", print, {}},
      {"a 200 MB document compressed with gzip", compressed, {}},
      {"3000 requested-attributes", "{ OPERATION Get-Printer-Attributes\n" + header +
                                        "ATTR keyword requested-attributes " + values +
                                        "\nSTATUS successful-ok }\n",
       {}},
  };
  for (const OversizedRequest& request : requests) {
    SCOPED_TRACE(request.name);
    const long cpuBefore = CpuTicks(server.pid());
    const RunResult refused = server.Ipptool("qv", request.test, request.args);
    if (request.test.find("Get-Printer-Attributes") == std::string::npos) {
      EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
    } else {
      // Refused before PAPPL handles it, as a bad request: not minutes of work.
      EXPECT_NE(refused.out.find("client-error-bad-request"), std::string::npos) << refused.out << refused.err;
      EXPECT_LT(CpuTicks(server.pid()) - cpuBefore, 5 * ::sysconf(_SC_CLK_TCK));
    }
    std::uintmax_t spooled = 0;
    for (const auto& entry : fs::directory_iterator(server.Spool())) spooled += fs::file_size(entry.path());
    EXPECT_LT(spooled, 101u * 1024 * 1024);
    const int next = server.Print("qv", WhitePage(), "application/postscript", "erin", "next");
    EXPECT_EQ(server.WaitForJob("qv", next).state, "completed");
  }
  EXPECT_LT(fs::file_size(server.Log()), 1024u * 1024);
}

// With max-renderers=1, a second document waits, saying so, while the first
// renders; a cancel ends its wait, and it never runs a second renderer.
TEST_F(PrinterAppFaultsTest, DocumentsBeyondTheRenderersAtOnceWait) {
  AppServer server({}, {"-o", "max-renderers=1"});
  server.AddPrinter("one", "file://" + server.Out().string());
  server.AddPrinter("two", "file://" + server.Out().string());
  const int first = server.Print("one", EndlessJob(), "application/postscript", "erin", "first");
  ASSERT_TRUE(PrintingAPage(server.WaitForJob("one", first, PrintingAPage)));
  const int second = server.Print("two", EndlessJob(), "application/postscript", "erin", "second");
  const JobOutcome waiting = server.WaitForJob("two", second, [](const JobOutcome& outcome) {
    return outcome.message == "Waiting for another document to be rendered first.";
  });
  EXPECT_EQ(waiting.message, "Waiting for another document to be rendered first.");
  EXPECT_EQ(RenderersOf(server.pid()).size(), 1u);
  RunResult cancelled = server.App({"cancel", "-d", "two", "-j", std::to_string(second)});
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_EQ(server.WaitForJob("two", second).state, "canceled");
  cancelled = server.App({"cancel", "-d", "one", "-j", std::to_string(first)});
  EXPECT_EQ(server.WaitForJob("one", first).state, "canceled");
}

// A port another program holds on 127.0.0.1 keeps the server from starting
// (it would otherwise run on [::1] alone), with status 1 and the address.
TEST_F(PrinterAppFaultsTest, PortTakenOnOneAddressIsAnError) {
  const int port = FreePort();
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  TempDir scratch;
  const RunResult started =
      qxtest::Run({TestBin("quorvex-printer-app").string(), "server", "-o", "server-options=no-tls", "-o",
           "server-port=" + std::to_string(port), "-o", "spool-directory=" + scratch.path().string()},
          {"", {{"SNAP_COMMON", scratch.path().string()}}});
  ::close(holder);
  EXPECT_EQ(started.status, 1);
  EXPECT_NE(started.err.find("port " + std::to_string(port) + " is taken on 127.0.0.1"), std::string::npos)
      << started.err;
}

// `modify -v` cannot change a printer's device: it says so with status 1,
// and the printer keeps its device.
TEST_F(PrinterAppFaultsTest, ModifyWithAnotherDeviceIsRefused) {
  AppServer server;
  server.AddPrinter("qv", "file://" + server.Out().string());
  const RunResult modified = server.App({"modify", "-d", "qv", "-v", "socket://192.0.2.1"});
  EXPECT_EQ(modified.status, 1);
  EXPECT_EQ(modified.err,
            "quorvex-printer-app: a printer's device cannot be changed: delete the printer and add it again with "
            "-v\n");
  const int next = server.Print("qv", WhitePage(), "application/postscript", "erin", "kept");
  EXPECT_EQ(server.WaitForJob("qv", next).state, "completed");
  EXPECT_NE(server.Printed("kept").find("@PJL"), std::string::npos) << "the old device did not get the job";
}

}  // namespace
