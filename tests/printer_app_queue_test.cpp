// SPDX-License-Identifier: Apache-2.0
// The printer application's queue through a stop, a crash and a busy
// printer: a fake raw port on loopback (127.0.0.2, where no test's SNMP agent
// answers) that stops reading the first job, so that the jobs after it wait.
// A clean stop sends nothing for the waiting jobs and ends the printing one
// with the cancel sequence; after the restart every one of them prints whole,
// held jobs stay held. After a crash the waiting job starts by itself. Jobs
// start in the order they were accepted.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_network_printer.h"
#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;

constexpr char kHost[] = "127.0.0.2";
constexpr char kRawFormat[] = "application/vnd.quorvex-pjl";
constexpr char kHeld[] = "ATTR keyword job-hold-until indefinite";
// What the fake printer reads of the first job before it stops.
constexpr std::size_t kReadBeforeHanging = 100 * 1024;
// Pages of the test chart: about 8 MB to the printer, more than a loopback
// connection's buffers hold, so that the job's writes wait for the printer.
constexpr int kLargePdfPages = 32;
// How long the tests wait for what must come at last; never a measure of speed.
constexpr auto kPatience = 60s;

std::string Bytes(std::size_t size, unsigned seed) { return DistinctBytes(size, seed); }

bool Eventually(const std::function<bool()>& done) { return ComesTrueWithin(kPatience, done); }

// Waits at most kPatience for the process `pid` (a child of the test) to end;
// whether it did.
bool Ends(int pid) {
  return Eventually([pid] {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
  });
}

class PrinterAppQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_SKIP_IF_MISSING(PrinterAppMissing());
    printer_ = std::make_unique<RawPrinter>(kHost);
    printer_->StopReadingAfter(kReadBeforeHanging);
    server_ = std::make_unique<AppServer>();
    server_->AddPrinter("q", printer_->Uri());
  }
  void TearDown() override {
    server_.reset();  // before the printer, whose connection it may hold
    printer_.reset();
  }

  // Sends `bytes` as a job in the printer's language, as it is.
  int PrintRaw(const std::string& name, const std::string& bytes, const std::string& attributes = "") {
    const fs::path file = docs_.path() / (name + ".prn");
    WriteFile(file, bytes);
    return server_->Print("q", file, kRawFormat, "erin", name, attributes);
  }

  // Waits until the printer has stopped reading the job it prints and the
  // server's writes to it wait: from then on the printer is busy.
  void AwaitBusy() {
    ASSERT_TRUE(Eventually([&] { return printer_->Received() >= kReadBeforeHanging; }))
        << "the printer got " << printer_->Received() << " bytes\n" << server_->LogText();
    std::optional<std::size_t> queued;
    ASSERT_TRUE(printer_->SenderStalledWithin(kPatience, &queued))
        << "the server's queue on the connection: " << (queued ? std::to_string(*queued) : "none");
  }

  std::string State(int id) const { return server_->JobState("q", id).state; }

  // The bytes of the printer's connections from the `first` on, one after
  // the other: PAPPL keeps a network printer's connection open from one job
  // to the next while its queue holds another.
  std::string SentSince(std::size_t first) {
    std::string sent;
    const std::vector<std::string> connections = printer_->Connections();
    for (std::size_t i = first; i < connections.size(); ++i) sent += connections[i];
    return sent;
  }
  // Waits until they are `size` bytes at least; them.
  std::string AwaitSentSince(std::size_t first, std::size_t size) {
    std::string sent;
    EXPECT_TRUE(Eventually([&] { return (sent = SentSince(first)).size() >= size; }))
        << sent.size() << " bytes of " << size << "\n" << server_->LogText();
    return sent;
  }

  void Release(int id) const {
    RunResult released = server_->Ipptool("q",
                                          "{ NAME \"release\" OPERATION Release-Job GROUP operation-attributes-tag\n"
                                          "ATTR charset attributes-charset utf-8\n"
                                          "ATTR naturalLanguage attributes-natural-language en\n"
                                          "ATTR uri printer-uri $uri\n"
                                          "ATTR integer job-id " + std::to_string(id) + "\n"
                                          "ATTR name requesting-user-name erin\n"
                                          "STATUS successful-ok }\n");
    EXPECT_EQ(released.status, 0) << released.out << released.err;
  }

  TempDir docs_;
  std::unique_ptr<RawPrinter> printer_;
  std::unique_ptr<AppServer> server_;
};

struct StopCase {
  const char* name;
  std::function<void(const AppServer&)> stop;
};

// A stop while one job prints and others wait, one of them held: the server
// ends at once, having sent nothing for the waiting jobs and ended the
// printing one with the cancel sequence and the trailer. At the next start
// the cut job and the waiting ones print, whole and in the order they were
// accepted, by themselves; the held job waits until it is released.
TEST_F(PrinterAppQueueTest, StopKeepsEveryWaitingJobAndPrintsTheCutOneAgainWhole) {
  const std::vector<StopCase> stops = {
      {"SIGTERM", [](const AppServer& server) { ::kill(server.pid(), SIGTERM); }},
      {"the shutdown sub-command",
       [](const AppServer& server) {
         // PAPPL's sub-command leaves its connection to the server unfreed
         // (a leak of the client's, at its end).
         EnvChanges env = server.Env();
         env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
         RunResult done = qxtest::Run({TestBin("quorvex-printer-app").string(), "shutdown"}, {"", env});
         EXPECT_EQ(done.status, 0) << done.err;
       }},
  };
  const fs::path pdf = MakePdf(docs_.path(), kLargePdfPages);
  for (std::size_t round = 0; round < stops.size(); ++round) {
    const StopCase& stop = stops[round];
    SCOPED_TRACE(stop.name);
    const std::size_t before = printer_->Connections().size();
    printer_->StopReadingAfter(kReadBeforeHanging);
    const int cut = server_->Print("q", pdf, "application/pdf", "erin", "cut");
    AwaitBusy();
    const std::string first = Bytes(300 * 1024 + 5, 10 * round + 1), second = Bytes(200 * 1024 + 7, 10 * round + 2);
    const int waiting1 = PrintRaw("first", first);
    const std::string heldBytes = Bytes(1000, 10 * round + 3);
    const int held = PrintRaw("held", heldBytes, kHeld);
    const int waiting2 = PrintRaw("second", second);
    ASSERT_EQ(State(waiting1), "pending");
    ASSERT_EQ(State(held), "pending-held");

    const int pid = server_->pid();
    stop.stop(*server_);
    printer_->Resume();  // the cut job's last writes, its cancel sequence and trailer
    ASSERT_TRUE(Ends(pid)) << "the server did not stop\n" << server_->LogText();
    std::vector<std::string> sent = printer_->Connections();
    ASSERT_EQ(sent.size(), before + 1) << "the waiting jobs reached the printer";
    const std::string info = JobInfo(sent.back(), docs_.path());
    EXPECT_NE(info.find("cancelled"), std::string::npos) << info;
    EXPECT_NE(info.find("Trailer: EOJ"), std::string::npos) << info;

    server_->Start();
    EXPECT_EQ(server_->WaitForJob("q", cut).state, "completed") << server_->LogText();
    EXPECT_EQ(server_->WaitForJob("q", waiting1).state, "completed");
    EXPECT_EQ(server_->WaitForJob("q", waiting2).state, "completed");
    // The cut job whole, then the waiting ones.
    const std::string waiting = first + second;
    std::string again = AwaitSentSince(before + 1, waiting.size() + 1);
    ASSERT_TRUE(again.ends_with(waiting)) << "the waiting jobs' bytes differ";
    EXPECT_NE(JobInfo(again.substr(0, again.size() - waiting.size()), docs_.path()).find("a whole job"),
              std::string::npos);
    EXPECT_EQ(State(held), "pending-held");
    Release(held);
    EXPECT_EQ(server_->WaitForJob("q", held).state, "completed");
    again = AwaitSentSince(before + 1, again.size() + heldBytes.size());
    EXPECT_TRUE(again.ends_with(waiting + heldBytes)) << "the held job's bytes differ";
  }
}

// kill -9 while one job prints and another waits: at the next start the cut
// job is aborted (a document that took the server down would take it down
// again), and the waiting one starts by itself.
TEST_F(PrinterAppQueueTest, JobWaitingAtACrashStartsAfterTheRestartByItself) {
  const int cut = PrintRaw("cut", Bytes(24 * 1024 * 1024, 1));
  AwaitBusy();
  const std::string waiting = Bytes(300 * 1024 + 3, 2);
  const int id = PrintRaw("waiting", waiting);
  ASSERT_EQ(State(id), "pending");
  const int pid = server_->pid();
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(Ends(pid));
  printer_->Resume();

  server_->Start();
  EXPECT_EQ(State(cut), "aborted");
  EXPECT_EQ(server_->WaitForJob("q", id).state, "completed") << server_->LogText();
  EXPECT_TRUE(AwaitSentSince(1, waiting.size()) == waiting) << "the waiting job's bytes differ";
}

// kill -9 as soon as a job's first bytes reach the printer, when PAPPL may
// not have saved it as printing yet (its state still says pending): at the
// next start it is aborted all the same, not sent again (a document that took
// the server down would take it down at every start), and the next job
// prints.
TEST_F(PrinterAppQueueTest, JobKilledAsItBeginsIsNotPrintedAgain) {
  printer_->StopReadingAfter(1);
  ASSERT_EQ(server_->App({"pause", "-d", "q"}).status, 0);
  const int cut = PrintRaw("cut", Bytes(24 * 1024 * 1024, 1));
  const fs::path state = server_->Scratch() / "state" / "quorvex-printer-app.state";
  const std::string pending = "id=\"" + std::to_string(cut) + "\" name=\"cut\" state=\"3\"";
  ASSERT_TRUE(Eventually([&] { return fs::exists(state) && ReadFile(state).find(pending) != std::string::npos; }))
      << (fs::exists(state) ? ReadFile(state) : "no state file");
  ASSERT_EQ(server_->App({"resume", "-d", "q"}).status, 0);
  ASSERT_TRUE(Eventually([&] { return printer_->Received() > 0; })) << server_->LogText();
  const int pid = server_->pid();
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(Ends(pid));
  printer_->Resume();

  server_->Start();
  const std::string next = Bytes(300 * 1024 + 3, 2);
  const int id = PrintRaw("next", next);
  EXPECT_EQ(server_->WaitForJob("q", id).state, "completed") << server_->LogText();
  EXPECT_EQ(State(cut), "aborted");
  const std::vector<std::string> sent = printer_->Connections();
  ASSERT_EQ(sent.size(), 2u) << "the killed job was sent again";
  EXPECT_TRUE(AwaitSentSince(1, next.size()) == next) << "the next job's bytes differ";
}

// Five jobs sent quickly to a busy printer print in the order they came, the
// held one among them not holding up those after it, and printing once it is
// released.
TEST_F(PrinterAppQueueTest, JobsStartInTheOrderTheyWereAccepted) {
  const std::string busy = Bytes(24 * 1024 * 1024, 1);
  const int first = PrintRaw("busy", busy);
  AwaitBusy();
  std::vector<std::string> documents;
  std::vector<int> ids;
  for (unsigned i = 0; i < 5; ++i) {
    documents.push_back(Bytes(100 * 1024 + i, 10 + i));
    ids.push_back(PrintRaw("job" + std::to_string(i), documents.back(), i == 2 ? kHeld : ""));
  }
  ASSERT_EQ(State(ids[2]), "pending-held");
  printer_->Resume();
  EXPECT_EQ(server_->WaitForJob("q", first).state, "completed");
  for (unsigned i : {0u, 1u, 3u, 4u}) EXPECT_EQ(server_->WaitForJob("q", ids[i]).state, "completed") << i;
  EXPECT_EQ(State(ids[2]), "pending-held");
  std::string expected = busy;
  for (unsigned i : {0u, 1u, 3u, 4u}) expected += documents[i];
  EXPECT_TRUE(AwaitSentSince(0, expected.size()) == expected) << "the jobs came in another order";
  Release(ids[2]);
  EXPECT_EQ(server_->WaitForJob("q", ids[2]).state, "completed");
  expected += documents[2];
  EXPECT_TRUE(AwaitSentSince(0, expected.size()) == expected) << "the released job's bytes differ";
}

// A job-hold-until period that has not begun and does not begin within the
// next ten minutes of the local time, as the server reads it.
std::string PeriodAhead() {
  struct Period {
    const char* word;
    int from, to;  // hours
  };
  constexpr Period kPeriods[] = {{"night", 18, 6}, {"day-time", 6, 18}, {"second-shift", 16, 24}};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const int minute = local.tm_hour * 60 + local.tm_min;
  for (const Period& period : kPeriods) {
    const int from = period.from * 60, to = period.to * 60;
    const bool on = from < to ? minute >= from && minute < to : minute >= from || minute < to;
    const int ahead = (from - minute + 24 * 60) % (24 * 60);
    if (!on && ahead > 10) return period.word;
  }
  return "";
}

// The ISO 8601 form of the time `seconds` from now, as ipptool takes a
// dateTime.
std::string SecondsFromNow(int seconds) {
  const std::time_t then = std::time(nullptr) + seconds;
  std::tm utc{};
  ::gmtime_r(&then, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Jobs held until a period and a time to come stay held when the queue moves
// on (PAPPL would release them at once); the one held until a time prints by
// itself once it has come, the other waits.
TEST_F(PrinterAppQueueTest, JobHeldUntilATimeWaitsForIt) {
  const std::string period = PeriodAhead();
  ASSERT_FALSE(period.empty());
  const std::string busy = Bytes(24 * 1024 * 1024, 1);
  const int first = PrintRaw("busy", busy);
  AwaitBusy();
  const std::string timed = Bytes(1000, 2);
  const int untilPeriod = PrintRaw("period", Bytes(1000, 3), "ATTR keyword job-hold-until " + period);
  const int untilTime = PrintRaw("timed", timed, "ATTR dateTime job-hold-until-time " + SecondsFromNow(20));
  const std::string next = Bytes(1000, 4);
  const int free = PrintRaw("free", next);
  printer_->Resume();
  EXPECT_EQ(server_->WaitForJob("q", free).state, "completed") << server_->LogText();
  EXPECT_EQ(State(first), "completed");
  EXPECT_EQ(State(untilPeriod), "pending-held") << period;
  EXPECT_EQ(State(untilTime), "pending-held");
  EXPECT_EQ(server_->WaitForJob("q", untilTime).state, "completed");
  EXPECT_EQ(State(untilPeriod), "pending-held") << period;
  const std::string sent = AwaitSentSince(0, busy.size() + next.size() + timed.size());
  EXPECT_TRUE(sent == busy + next + timed) << sent.size() << " bytes, " << printer_->Connections().size()
                                           << " connections";
}

}  // namespace
