// SPDX-License-Identifier: Apache-2.0
// CUPS printing to the printer application: a private cupsd on a loopback
// port, with its configuration, spool and logs in a scratch folder, a queue
// made the standard way for an IPP Everywhere printer (lpadmin -m
// everywhere), and lp jobs whose options show in the bytes the printer gets.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "fake_network_printer.h"
#include "printer_app_server.h"
#include "testutil.h"

namespace {

using namespace qxtest;

constexpr char kCupsd[] = "/usr/sbin/cupsd";

// lpadmin and lp come unpacked from Debian's cups-client, which cannot be
// installed beside lprng.
fs::path CupsClient(const std::string& program) {
  return fs::path(QX_UNPACKED_DIR) / "cups-client" / "usr" / program;
}

std::string CupsMissing() {
  if (std::string missing = PrinterAppMissing(); !missing.empty()) return missing;
  if (::access(kCupsd, X_OK) != 0) return "cupsd is not installed (Debian: cups-daemon)";
  if (::access("/usr/lib/cups/filter/texttopdf", X_OK) != 0) return "CUPS's filters are not installed (Debian: cups-filters)";
  if (::access(CupsClient("sbin/lpadmin").c_str(), X_OK) != 0) {
    return "lpadmin and lp are not unpacked (scripts/packages unpack build/unpacked)";
  }
  return "";
}

// A cupsd of the test's own, stopped with its whole process group.
class Cupsd {
 public:
  Cupsd() : port_(FreePort()) {
    const fs::path root = dir_.path();
    for (const char* sub : {"spool", "cache", "state", "log", "ssl"}) fs::create_directories(root / sub);
    fs::create_directories(root / "spool" / "tmp");
    fs::permissions(root / "spool" / "tmp", fs::perms::all | fs::perms::sticky_bit);
    WriteFile(root / "cupsd.conf", "LogLevel debug\nListen 127.0.0.1:" + std::to_string(port_) +
                                       "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                       "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                                       "<Location /admin>\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                                       // Its own user administers it without a password, root or not: a
                                       // cupsd run by an ordinary user has no other way to let it in.
                                       "DefaultPolicy test\n<Policy test>\n  <Limit All>\n"
                                       "    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Its filters run as lp when it runs as root, else as the user running it.
    const bool root_user = ::geteuid() == 0;
    const std::string user = root_user ? "lp" : ::getpwuid(::geteuid())->pw_name;
    const std::string group = root_user ? "lp" : ::getgrgid(::getegid())->gr_name;
    WriteFile(root / "cups-files.conf",
              "ServerRoot " + root.string() + "\nRequestRoot " + (root / "spool").string() +
                  "\nTempDir " + (root / "spool" / "tmp").string() + "\nCacheDir " + (root / "cache").string() +
                  "\nStateDir " + (root / "state").string() + "\nServerKeychain " + (root / "ssl").string() +
                  "\nErrorLog " + (root / "log" / "error_log").string() + "\nAccessLog " +
                  (root / "log" / "access_log").string() + "\nPageLog " + (root / "log" / "page_log").string() +
                  "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nUser " + user + "\nGroup " + group + "\n");
    pid_ = StartServerGroup({kCupsd, "-f", "-c", (root / "cupsd.conf").string(), "-s",
                             (root / "cups-files.conf").string()},
                            {}, port_, "127.0.0.1", [this] { return ErrorLog(); });
  }
  ~Cupsd() { StopServerGroup(pid_); }
  Cupsd(const Cupsd&) = delete;
  Cupsd& operator=(const Cupsd&) = delete;

  // A program of CUPS's client, talking to this cupsd.
  RunResult Client(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), CupsClient(program).string());
    return Run(args, {"", {{"CUPS_SERVER", "localhost:" + std::to_string(port_)}}});
  }
  // The queue's attribute as ipptool shows it.
  std::string QueueAttribute(const std::string& queue, const std::string& name) const {
    const fs::path test = dir_.path() / "attribute.test";
    WriteFile(test, "{ NAME \"queue\" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
                    "ATTR charset attributes-charset utf-8\n"
                    "ATTR naturalLanguage attributes-natural-language en\n"
                    "ATTR uri printer-uri $uri\n"
                    "STATUS successful-ok DISPLAY " + name + " }\n");
    RunResult shown = Run({"/usr/bin/ipptool", "-t",
                           "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/" + queue, test.string()});
    return Shown(shown.out, name);
  }
  std::string ErrorLog() const {
    fs::path log = dir_.path() / "log" / "error_log";
    return fs::exists(log) ? ReadFile(log) : "";
  }

 private:
  TempDir dir_{Reach::Everyone};  // its filters run as lp
  int port_;
  int pid_ = -1;
};

// What qxjobinfo says of the job `name` once the printer has all of it.
std::string WholeJob(const AppServer& app, const std::string& name, const fs::path& scratch) {
  std::string info;
  for (auto waited = 0ms; waited < 60s; waited += 100ms) {
    if (fs::exists(app.Out() / (name + ".prn"))) {
      info = JobInfo(app.Printed(name), scratch);
      if (info.find("a whole job") != std::string::npos) break;
    }
    std::this_thread::sleep_for(100ms);
  }
  return info;
}

TEST(Cups, QueueMadeForAnIppEverywherePrinterPrintsWithItsOptions) {
  QX_SKIP_IF_MISSING(CupsMissing());
  AppServer app;
  app.AddPrinter("qv", "file://" + app.Out().string());
  Cupsd cups;
  RunResult added = cups.Client("sbin/lpadmin", {"-p", "office", "-E", "-v", app.Uri("qv"), "-m", "everywhere"});
  ASSERT_EQ(added.status, 0) << added.out << added.err << cups.ErrorLog();

  TempDir docs;
  std::string text;
  for (int line = 1; line <= 80; ++line) text += "Line " + std::to_string(line) + " of a plain text file\n";
  WriteFile(docs.path() / "notes.txt", text);
  struct Case {
    const char* name;
    fs::path document;
    std::vector<std::string> options;
    std::vector<const char*> shown;
  };
  const Case cases[] = {
      {"pdf-with-options", MakePdf(docs.path(), 3),
       {"-n", "2", "-o", "sides=two-sided-long-edge", "-o", "media=Letter", "-o", "print-color-mode=monochrome"},
       // two sets of three pages, the first closed by a white back side
       {"PAPER=LETTER", "DUPLEX=ON", "RENDERMODE=GRAYSCALE", "7 pages, "}},
      {"plain-text", docs.path() / "notes.txt", {"-o", "media=Letter", "-o", "sides=two-sided-long-edge"},
       {"PAPER=LETTER", "DUPLEX=ON", "2 pages, "}},
      {"photo", MakeImage(docs.path(), "jpeg", "chart.jpg", {"-r40", "-dPAGES=1"}),
       {"-n", "2", "-o", "print-color-mode=monochrome", "-o", "media=A4"},
       {"PAPER=A4", "RENDERMODE=GRAYSCALE", "2 pages, "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-d", "office", "-t", c.name};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.document.string());
    RunResult sent = cups.Client("bin/lp", args);
    ASSERT_EQ(sent.status, 0) << sent.err;
    std::string info = WholeJob(app, c.name, docs.path());
    EXPECT_NE(info.find("a whole job"), std::string::npos) << info << cups.ErrorLog().substr(0, 4000);
    EXPECT_NE(info.find(std::string("@PJL JOB NAME=\"") + c.name + "\""), std::string::npos) << info;
    for (const char* text : c.shown) EXPECT_NE(info.find(text), std::string::npos) << text << " not in\n" << info;
    std::cout << "lp " << c.name << ": the printer got\n" << info;  // what the job came to, for the record
  }
}

// A queue made for a network printer that reports its supplies shows, once
// it has printed, the printer's own levels, which CUPS takes from the
// printer application.
TEST(Cups, QueueShowsTheNetworkPrintersOwnSupplyLevels) {
  QX_SKIP_IF_MISSING(CupsMissing());
  QX_SKIP_IF_MISSING(FakeNetworkPrinterMissing());
  const qx::base::UniqueFd port161 = TakePort161();
  ASSERT_TRUE(port161.valid());
  SnmpAgent agent(kToners, 0);
  ASSERT_TRUE(agent.Answers());
  RawPrinter printer;
  AppServer app;
  app.AddPrinter("net", printer.Uri());
  Cupsd cups;
  RunResult added = cups.Client("sbin/lpadmin", {"-p", "office", "-E", "-v", app.Uri("net"), "-m", "everywhere"});
  ASSERT_EQ(added.status, 0) << added.out << added.err << cups.ErrorLog();
  TempDir docs;
  RunResult sent = cups.Client("bin/lp", {"-d", "office", MakePdf(docs.path(), 1).string()});
  ASSERT_EQ(sent.status, 0) << sent.err;
  std::string levels;
  for (auto waited = 0ms; waited < 60s; waited += 200ms) {
    levels = cups.QueueAttribute("office", "marker-levels");
    if (levels == "80,10,0,80" && printer.Received() > 0) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(printer.Received(), 0u) << "the job did not reach the printer";
  EXPECT_EQ(levels, "80,10,0,80") << cups.ErrorLog().substr(0, 4000);
  EXPECT_EQ(cups.QueueAttribute("office", "marker-names"), "Black Toner,Cyan Toner,Magenta Toner,Yellow Toner");
}

}  // namespace
