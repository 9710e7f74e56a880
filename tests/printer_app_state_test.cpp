// SPDX-License-Identifier: Apache-2.0
// The printer application's state across crashes: a server killed at any
// moment of a loop of changes comes back with every printer, each with the
// defaults of its last answered change or of the one it was making, and with
// every job it had accepted; a damaged state file gives way to the previous
// one, and the log says so.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;
using namespace std::chrono_literals;

constexpr int kKills = 100;
constexpr int kLongestRunMs = 400;  // a kill comes at most this long after a start
constexpr int kMostSteps = 2000;    // changes in one run: far more than fit in kLongestRunMs
constexpr std::size_t kMostJobs = 40;
constexpr char kSeedVariable[] = "QX_STATE_KILL_SEED";
const std::vector<std::string> kPrinters = {"first", "second"};

std::string Request(const std::string& operation, const std::string& rest) {
  return "{ NAME \"" + operation + "\" OPERATION " + operation + " GROUP operation-attributes-tag\n"
         "ATTR charset attributes-charset utf-8\n"
         "ATTR naturalLanguage attributes-natural-language en\n"
         "ATTR uri printer-uri $uri\n"
         "ATTR name requesting-user-name \"root\"\n" + rest + "}\n";
}

// Sets of defaults, numbered: each differs from the one before it.
constexpr const char* kQualities[] = {"draft", "normal", "high"};
constexpr const char* kOptimizations[] = {"auto", "graphic", "photo", "text", "text-and-graphic"};
constexpr int kDefaultSets = 15;

// The set's print-quality-default and print-content-optimize-default, as
// Get-Printer-Attributes shows them.
std::string DefaultsOf(int set) { return std::string(kQualities[set % 3]) + " " + kOptimizations[set / 3 % 5]; }

bool SetDefaults(const AppServer& server, const std::string& printer, int set) {
  return server.Ipptool(printer, Request("Set-Printer-Attributes",
                                         "GROUP printer-attributes-tag\n"
                                         "ATTR enum print-quality-default " + std::to_string(3 + set % 3) + "\n"
                                         "ATTR keyword print-content-optimize-default " + kOptimizations[set / 3 % 5] + "\n"
                                         "STATUS successful-ok\n")).status == 0;
}

// The printer's defaults as DefaultsOf() words them; nothing when there is
// no such printer.
RunResult AskDefaults(const AppServer& server, const std::string& printer) {
  return server.Ipptool(printer, Request("Get-Printer-Attributes",
                                         "ATTR keyword requested-attributes print-quality-default,print-content-optimize-default\n"
                                         "STATUS successful-ok DISPLAY print-quality-default DISPLAY print-content-optimize-default\n"));
}

std::optional<std::string> Defaults(const AppServer& server, const std::string& printer) {
  const RunResult shown = AskDefaults(server, printer);
  const std::string quality = Shown(shown.out, "print-quality-default");
  if (shown.status != 0 || quality.empty()) return std::nullopt;
  return quality + " " + Shown(shown.out, "print-content-optimize-default");
}

// The printer's jobs not yet ended, by id, with their states.
std::map<int, std::string> OpenJobs(const AppServer& server, const std::string& printer) {
  const RunResult listed = server.Ipptool(printer, Request("Get-Jobs",
                                                           "ATTR keyword which-jobs not-completed\n"
                                                           "ATTR keyword requested-attributes job-id,job-state\n"
                                                           "STATUS successful-ok\n"),
                                          {"-v"});
  std::map<int, std::string> jobs;
  std::istringstream lines(listed.out);
  int id = 0;
  for (std::string line; std::getline(lines, line);) {
    if (const std::size_t at = line.find("job-id (integer) = "); at != std::string::npos) id = std::stoi(line.substr(at + 19));
    if (const std::size_t at = line.find("job-state (enum) = "); at != std::string::npos && id) jobs[id] = line.substr(at + 19);
  }
  return jobs;
}

unsigned Seed() {
  if (const char* given = std::getenv(kSeedVariable)) return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A printer's defaults as the loop knows them: those of its last answered
// change, and those of the change it was making when the server was killed.
struct Known {
  std::string answered;
  std::optional<std::string> making;
};

class PrinterAppStateTest : public ::testing::Test {
 protected:
  void SetUp() override { QX_SKIP_IF_MISSING(PrinterAppMissing()); }

  fs::path Page() const {
    const fs::path file = docs_.path() / "page.ps";
    WriteFile(file, "%!PS\nshowpage\n");
    return file;
  }

  TempDir docs_;
};

// Kills at seeded random moments of a loop of Set-Printer-Attributes to two
// printers and held Print-Jobs; after each restart, from the same state file
// and spool, each printer has its last answered defaults or the ones being
// set, every answered job is there and held, and no state file was damaged.
TEST_F(PrinterAppStateTest, EveryRestartAfterAKillHasEveryPrinterWithOneOfItsLastTwoDefaults) {
  const unsigned seed = Seed();
  SCOPED_TRACE("random moments from seed " + std::to_string(seed) + " (" + kSeedVariable + "=" +
               std::to_string(seed) + " replays them)");
  std::mt19937 random(seed);
  AppServer server;
  std::map<std::string, Known> known;
  for (const std::string& printer : kPrinters) {
    server.AddPrinter(printer, "file://" + server.Out().string());
    const std::optional<std::string> defaults = Defaults(server, printer);
    ASSERT_TRUE(defaults);
    known[printer] = {*defaults, std::nullopt};
  }
  std::map<std::string, std::set<int>> answeredJobs;
  int set = 0;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, kLongestRunMs)(random));
    int steps = 0;
    {
      std::jthread killer([pid = server.pid(), delay] {
        std::this_thread::sleep_for(delay);
        ::kill(-pid, SIGKILL);
      });
      for (bool alive = true; alive && steps < kMostSteps; ++steps) {
        const std::string& printer = kPrinters[static_cast<std::size_t>(steps) % kPrinters.size()];
        if (steps % 5 == 4 && answeredJobs[printer].size() < kMostJobs) {
          const RunResult sent = server.Ipptool(printer, AppServer::PrintRequest(Page(), "application/postscript", "root", "held",
                                                                                  "ATTR keyword job-hold-until indefinite"));
          const std::string id = Shown(sent.out, "job-id");
          alive = sent.status == 0 && !id.empty();
          if (alive) answeredJobs[printer].insert(std::stoi(id));
          continue;
        }
        set = (set + 1) % kDefaultSets;
        known[printer].making = DefaultsOf(set);
        alive = SetDefaults(server, printer, set);
        if (alive) known[printer] = {DefaultsOf(set), std::nullopt};
      }
    }
    ASSERT_LT(steps, kMostSteps) << "the server was not killed";
    server.Kill();
    ASSERT_TRUE(fs::exists(server.StateFile()));
    server.Start();
    for (const std::string& printer : kPrinters) {
      SCOPED_TRACE(printer + " after " + std::to_string(steps) + " steps, killed at " +
                   std::to_string(delay.count()) + " ms");
      const Known& expected = known[printer];
      const std::optional<std::string> defaults = Defaults(server, printer);
      ASSERT_TRUE(defaults) << "no defaults: the printer is gone, or the server did not answer; asked again:\n"
                            << [&] { const RunResult again = AskDefaults(server, printer); return again.out + again.err; }()
                            << "\n" << server.LogText();
      EXPECT_TRUE(*defaults == expected.answered || defaults == expected.making)
          << "defaults " << *defaults << ", answered " << expected.answered << ", being set "
          << expected.making.value_or("none");
      known[printer] = {*defaults, std::nullopt};
      const std::map<int, std::string> jobs = OpenJobs(server, printer);
      for (const int id : answeredJobs[printer]) {
        EXPECT_TRUE(jobs.contains(id)) << "job " << id << " was answered and is gone";
      }
      for (const auto& [id, state] : jobs) {
        EXPECT_EQ(state, "pending-held") << "job " << id;
        answeredJobs[printer].insert(id);  // one accepted as the kill came is kept too
      }
    }
  }
  EXPECT_EQ(server.LogText().find("is damaged"), std::string::npos) << server.LogText();
  server.Kill();  // its held jobs would hold a clean stop up
}

// A printer deleted stays deleted through a kill right after the answer;
// the other printer and its defaults stay.
TEST_F(PrinterAppStateTest, ADeletedPrinterStaysDeletedAfterAKill) {
  AppServer server;
  server.AddPrinter("kept", "file://" + server.Out().string());
  server.AddPrinter("gone", "file://" + server.Out().string());
  ASSERT_TRUE(SetDefaults(server, "kept", 7));
  // By IPP: the delete sub-command of PAPPL 1.3 fails ("Unable to get
  // information for printer: successful-ok").
  const fs::path request = docs_.path() / "delete.test";
  WriteFile(request, "{ NAME \"delete\" OPERATION Delete-Printer GROUP operation-attributes-tag\n"
                     "ATTR charset attributes-charset utf-8\n"
                     "ATTR naturalLanguage attributes-natural-language en\n"
                     "ATTR uri system-uri $uri\n"
                     "ATTR name requesting-user-name \"root\"\n"
                     "ATTR integer printer-id 2\n"
                     "STATUS successful-ok }\n");
  const RunResult deleted =
      qxtest::Run({kIpptool, "-t", "ipp://localhost:" + std::to_string(server.port()) + "/ipp/system", request.string()});
  ASSERT_EQ(deleted.status, 0) << deleted.out;
  ASSERT_EQ(Defaults(server, "gone"), std::nullopt);
  server.Kill();
  server.Start();
  EXPECT_EQ(Defaults(server, "gone"), std::nullopt);
  EXPECT_EQ(Defaults(server, "kept"), DefaultsOf(7));
}

struct Damage {
  const char* name;
  std::string (*make)(const std::string& whole);
  bool previousKept;
  const char* said;  // in the log
};

// A state file left empty, cut or zeroed (as the save of PAPPL 1.3 leaves it
// when killed, or a disk after a power cut) gives way to the previous one,
// with a line in the log saying why; it is kept aside. Without a whole
// previous one the server starts with no printers, and says that.
TEST_F(PrinterAppStateTest, DamagedStateFileGivesWayToThePreviousOneWithALineInTheLog) {
  const std::vector<Damage> damages = {
      {"empty", [](const std::string&) { return std::string(); }, true, "is damaged (it is empty)"},
      {"cut inside a printer", [](const std::string& whole) { return whole.substr(0, whole.find("<Printer ") + 200); }, true,
       "is damaged (its last line is cut)"},
      {"cut after a line", [](const std::string& whole) { return whole.substr(0, whole.find("NextJobId") - 1) + "\n"; },
       true, "is damaged (its last printer is cut)"},
      {"zeroed", [](const std::string& whole) { return std::string(whole.size(), '\0'); }, true,
       "is damaged (it holds NUL bytes)"},
      {"empty, no previous", [](const std::string&) { return std::string(); }, false,
       "There is no whole previous state"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    AppServer server;
    server.AddPrinter("qv", "file://" + server.Out().string());
    ASSERT_TRUE(SetDefaults(server, "qv", 4));
    ASSERT_TRUE(SetDefaults(server, "qv", 8));
    server.Kill();
    const fs::path previous = server.StateFile().string() + ".previous";
    ASSERT_TRUE(fs::exists(previous));
    const std::string broken = damage.make(ReadFile(server.StateFile()));
    WriteFile(server.StateFile(), broken);
    if (!damage.previousKept) fs::remove(previous);
    server.Start();
    const std::string log = server.LogText();
    EXPECT_NE(log.find(damage.said), std::string::npos) << log;
    EXPECT_EQ(ReadFile(server.StateFile().string() + ".damaged"), broken);
    if (damage.previousKept) {
      EXPECT_NE(log.find("The server starts from the previous state"), std::string::npos) << log;
      EXPECT_EQ(Defaults(server, "qv"), DefaultsOf(4));
    } else {
      EXPECT_NE(log.find("the server starts with no printers"), std::string::npos) << log;
      EXPECT_EQ(Defaults(server, "qv"), std::nullopt);
    }
  }
}

}  // namespace
