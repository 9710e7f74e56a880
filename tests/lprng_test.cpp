// SPDX-License-Identifier: Apache-2.0
// The whole print path through a real LPRng spooler: lpd runs on a private
// configuration with a queue whose input filter is qxlprfilter_<model> and
// whose printer is a file; jobs go in with lpr and out of the queue with lprm,
// as a user would do it. The device file must then hold exactly the job that
// the reference builder makes from Ghostscript's own rendering of the pages.
//
// lpd reads only /etc/lprng/lpd.conf, so it runs in a private mount namespace
// where that path shows this test's configuration, and in a private PID
// namespace tied to this process: however the test ends, lpd and everything
// it started end with it. lpd and the filters run as the spooler's user, who
// may not enter the build tree, so the queue, the programs, the model and the
// documents live in a scratch folder everyone can reach. Needs root, lpd, lpr
// and gs; without them the tests are skipped (QX_SKIP_IF_MISSING).
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "gzipdata.h"
#include "jobref.h"
#include "pngimage.h"
#include "hostile_documents.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using qxtest::ReadFile;
using qxtest::Run;
using qxtest::RunResult;
using qxtest::WriteFile;

// A queue of examples/, and what in it stands for a real machine's paths.
struct ExampleQueue {
  const char* file;
  const char* queue;
  const char* spool;    // its :sd=
  const char* printer;  // its :lp=
};
constexpr ExampleQueue kFileQueue{"printcap.file", "qv7400-file", "/var/spool/lpd/qv7400-file",
                                  "/var/tmp/qv7400.prn"};
constexpr ExampleQueue kNetworkQueue{"printcap.network", "qv7400", "/var/spool/lpd/qv7400",
                                     "qv7400.example.com%9100"};
constexpr auto kJobTimeout = std::chrono::seconds(120);

bool HaveProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (::access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Why this machine cannot run the spooler tests, or empty.
std::string MissingPrerequisite() {
  if (::geteuid() != 0) return "not root (lpd and private namespaces need it)";
  for (const char* program : {"lpd", "lpr", "lprm", "lpq", "gs", "unshare"}) {
    if (!HaveProgram(program)) return std::string(program) + " is not installed";
  }
  if (std::string missing = qxtest::RendererMissing(); !missing.empty()) return missing;
  if (!fs::exists("/etc/lprng/lpd.conf")) return "/etc/lprng/lpd.conf is missing";
  if (Run({"/usr/bin/unshare", "--mount", "true"}).status != 0) return "no private mount namespace";
  return {};
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::string PidNamespace(pid_t pid, const char* link) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + link, error).string();
}

using Process = qxtest::ProcessInfo;

std::vector<Process> ProcessesIn(const std::string& pidNamespace) {
  std::vector<Process> found = qxtest::AllProcesses();
  std::erase_if(found, [&](const Process& p) { return PidNamespace(p.pid, "pid") != pidNamespace; });
  return found;
}

// The job's processes that are still alive: the wrapper, the filter, the
// renderer, gzip.
std::vector<Process> LiveJobProcessesIn(const std::string& pidNamespace) {
  std::vector<Process> live;
  for (const Process& process : ProcessesIn(pidNamespace)) {
    if (process.state == 'Z') continue;
    if (process.name.starts_with("qxlprfilter") || process.name.starts_with("rastertoquorv") ||
        process.name == "qxrender" || process.name == "gs" || process.name == "gzip") {
      live.push_back(process);
    }
  }
  return live;
}

std::string Names(const std::vector<Process>& processes) {
  std::string names;
  for (const Process& process : processes) names += process.name + "(" + std::to_string(process.pid) + ") ";
  return names;
}

// lpd with one of the example queues, all of it below `dir`, a new folder in
// `install`, whose programs and printers root the queue uses. `printer` takes
// the place of the example's printer: a file or a host%port; `filterOptions`
// follow the filter on the queue's filter line. Without `startLpd` only the
// configuration is made, for the client programs that read it.
class Spooler {
 public:
  Spooler(const qxtest::SharedInstall& install, const fs::path& dir, const std::string& model,
          const ExampleQueue& example, const std::string& printer, const std::string& filterOptions = "",
          bool startLpd = true)
      : dir_(dir), queue_(example.queue), filterOptions_(filterOptions), environment_(install.Env()) {
    fs::create_directories(dir_ / "spool");
    fs::create_directories(dir_ / "tmp");
    WriteFile(Device(), "");
    WriteFile(dir_ / "lpd.log", "");
    fs::create_symlink(install.Bin("qxlprfilter"), dir_ / ("qxlprfilter_" + model));
    WriteConfiguration(model, example, printer);
    qxtest::LetEveryoneRead(dir_);
    fs::permissions(dir_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    const passwd* daemonUser = ::getpwnam("daemon");
    const group* lpGroup = ::getgrnam("lp");
    uid_t uid = daemonUser ? daemonUser->pw_uid : 1;
    gid_t gid = lpGroup ? lpGroup->gr_gid : 7;
    for (const fs::path& path : {dir_ / "spool", Device(), dir_ / "lpd.log"}) {
      EXPECT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    }
    fs::permissions(dir_ / "spool", fs::perms::owner_all);
    // As the administrator sets a queue up: checkpc makes the queue's status
    // file. lpd writes there what the filters say on standard error, and
    // lpq -L shows it; without the file lpd keeps their messages nowhere.
    RunResult checked = Client({"checkpc", "-f"});
    EXPECT_TRUE(fs::exists(StatusFile())) << checked.out << checked.err;
    if (startLpd) Start();
  }

  ~Spooler() { Stop(); }

  const fs::path& dir() const { return dir_; }
  const std::string& queue() const { return queue_; }
  fs::path Device() const { return dir_ / "printer"; }
  fs::path TempFolder() const { return dir_ / "tmp"; }
  // The queue's status file, which lpq -L shows: lpd's steps, and every line
  // that the queue's filters write on standard error. LPRng 3.8 names it
  // "status.pr" in every queue (its queue_status_file).
  fs::path StatusFile() const { return dir_ / "spool" / "status.pr"; }

  // A client command (lpr, lpq, lprm, lpc) that sees this spooler's configuration.
  RunResult Client(std::vector<std::string> command) const {
    std::vector<std::string> argv{"/usr/bin/unshare", "--mount", "sh", "-c",
                                  "mount --bind \"$0\" /etc/lprng/lpd.conf && exec \"$@\"",
                                  (dir_ / "lpd.conf").string()};
    argv.insert(argv.end(), command.begin(), command.end());
    return Run(argv);
  }

  std::string Queue() const { return Client({"lpq", "-P", queue_, "-L"}).out; }

  // Waits until lpd has nothing left to print and the job's processes are gone.
  bool WaitUntilIdle() const {
    return WaitUntil(
        [&] {
          std::string queue = Client({"lpq", "-P", queue_}).out;
          return queue.find("no printable jobs") != std::string::npos &&
                 queue.find("no server active") != std::string::npos &&
                 LiveJobProcessesIn(pidNamespace_).empty();
        },
        kJobTimeout);
  }

  std::vector<Process> LiveJobProcesses() const { return LiveJobProcessesIn(pidNamespace_); }

  // What to show when a test fails.
  std::string Diagnostics() const {
    const std::vector<Process> live = LiveJobProcesses();
    return "lpq -P " + queue_ + ":\n" + Client({"lpq", "-P", queue_}).out +
           "\njob processes still running: " + (live.empty() ? "none" : Names(live)) + "\nlpq -L:\n" + Queue() +
           "\nstatus file (tail):\n" +
           (fs::exists(StatusFile()) ? Tail(ReadFile(StatusFile())) : "(none)") +
           "\nlpd log (tail):\n" + Tail(ReadFile(dir_ / "lpd.log"));
  }

 private:
  static std::string Tail(const std::string& text) {
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
  }

  void WriteConfiguration(const std::string& model, const ExampleQueue& example,
                          const std::string& printer) {
    WriteFile(dir_ / "lpd.conf",
              "printcap_path=" + (dir_ / "printcap").string() + "\n" +
                  "lpd_printcap_path=" + (dir_ / "printcap").string() + "\n" +
                  "perms_path=" + (dir_ / "lpd.perms").string() + "\n" +
                  "lockfile=" + (dir_ / "lpd.lock").string() + "\n" +
                  "unix_socket_path=" + (dir_ / "s").string() + "\n" +
                  "lpd_listen_port=off\n"
                  "pass_env=TMPDIR,LANG,ASAN_OPTIONS," + environment_.front().first + "\n"
                  "default_printer=" + queue_ + "\n");
    WriteFile(dir_ / "lpd.perms", "DEFAULT ACCEPT\n");
    // The shipped example queue, with this test's paths.
    std::string printcap = ReadFile(qxtest::SourceDir() / "examples" / example.file);
    Replace(printcap, example.spool, (dir_ / "spool").string());
    Replace(printcap, example.printer, printer);
    Replace(printcap, "/usr/bin/qxlprfilter_qv7400",
            (dir_ / ("qxlprfilter_" + model)).string() + (filterOptions_.empty() ? "" : " " + filterOptions_));
    WriteFile(dir_ / "printcap", printcap);
  }

  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    ASSERT_NE(text.find(from), std::string::npos) << from << " is not in the example printcap";
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  void Start() {
    std::string conf = (dir_ / "lpd.conf").string(), log = (dir_ / "lpd.log").string();
    std::string tmp = TempFolder().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // However this test process ends, the namespace and lpd end with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value->c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
      // The leak check at a program's exit stops its threads with ptrace, and
      // the signals lprm sends to the whole job can hang it there. Leaks are
      // looked for in the programs' own tests; here the spooler's jobs go without.
      std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
      ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
#endif
      // --mount-proc: programs inside look themselves up in /proc by the pid
      // they see (the sanitizers' leak checker does).
      qxtest::ExecChild({"/usr/bin/unshare", "--mount", "--pid", "--fork", "--mount-proc", "--kill-child",
                         "sh", "-c",
                         // sh stays the namespace's first process: lpd changes its user,
                         // which would clear the signal that --kill-child relies on.
                         "mount --bind \"$0\" /etc/lprng/lpd.conf && lpd -F -L \"$1\" & wait",
                         conf, log});
    }
    ASSERT_GT(pid_, 0);
    std::string own = PidNamespace(::getpid(), "pid");
    ASSERT_TRUE(WaitUntil(
        [&] {
          pidNamespace_ = PidNamespace(pid_, "pid_for_children");
          return !pidNamespace_.empty() && pidNamespace_ != own;
        },
        std::chrono::seconds(10)));
    bool up = WaitUntil([&] { return Client({"lpq", "-P", queue_}).status == 0; },
                        std::chrono::seconds(20));
    ASSERT_TRUE(up) << "lpd did not start\n" << Diagnostics();
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // The namespace's first process is gone, so the kernel ends all the others.
    EXPECT_TRUE(WaitUntil([&] { return ProcessesIn(pidNamespace_).empty(); }, std::chrono::seconds(10)))
        << "left running: " << Names(ProcessesIn(pidNamespace_));
  }

  fs::path dir_;
  std::string queue_;
  std::string filterOptions_;
  qxtest::EnvChanges environment_;  // what moves the programs' printers root
  pid_t pid_ = -1;
  std::string pidNamespace_;
};

// A PostScript document of `pages` pages (text, colour bands, a gradient,
// each page different), written as PDF by Ghostscript.
fs::path MakePdf(const fs::path& dir, int pages) {
  fs::path ps = fs::path(QX_TEST_DATA) / "lprng" / "chart.ps";
  fs::path pdf = dir / ("chart" + std::to_string(pages) + ".pdf");
  RunResult made = Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                        "-dPAGES=" + std::to_string(pages), "-sOutputFile=" + pdf.string(), ps.string()});
  EXPECT_EQ(made.status, 0) << made.err;
  fs::permissions(pdf, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
  return pdf;
}

// Ghostscript's own rendering, with the geometry the wrapper asks it for.
std::vector<qxref::Image> GhostscriptPages(const fs::path& pdf, int width, int height) {
  RunResult rendered = Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                            "-r300", "-g" + std::to_string(width) + "x" + std::to_string(height),
                            "-dFIXEDMEDIA", "-dFitPage", "-sOutputFile=-", pdf.string()});
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  return qxref::ReadPpmPages(rendered.out);
}

qxref::Job A4Job(const std::string& owner, const std::string& title) {
  qxref::Job job;
  job.owner = owner;
  job.title = title;
  job.rasterWidth = 2480;
  job.rasterHeight = 3508;
  return job;
}

std::string JobInfo(const fs::path& job) { return Run({QX_JOBINFO, job.string()}).out; }

class LprngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_SKIP_IF_MISSING(MissingPrerequisite());
    install_.emplace();
    model_.emplace(install_->Root());
    model_->CopyBundledModel();
    qxtest::LetEveryoneRead(install_->path());
    fs::path dir = install_->path() / "lpd";
    spooler_ = std::make_unique<Spooler>(*install_, dir, model_->name(), Example(), Printer(dir), FilterOptions());
  }
  // What the queue's filter line gives the filter; none by default.
  virtual std::string FilterOptions() const { return {}; }
  // The file-device example; a test of the network example overrides both.
  virtual const ExampleQueue& Example() const { return kFileQueue; }
  virtual std::string Printer(const fs::path& dir) { return (dir / "printer").string(); }
  void TearDown() override {
    if (HasFailure() && spooler_) std::cerr << spooler_->Diagnostics();
    spooler_.reset();  // before its folder goes, with the install
  }

  // lpd's status lines of the last job in lpq -L: from its start to the
  // queue's job list. Each line that the wrapper wrote on standard error is
  // among them as "filter msg - '<line>'".
  static std::string LastJobStatus(const std::string& queue) {
    const std::size_t start = queue.rfind("Status: printing job");
    EXPECT_NE(start, std::string::npos) << queue;
    if (start == std::string::npos) return {};
    return queue.substr(start, queue.find("\n Rank", start) - start);
  }

  RunResult Lpr(const std::vector<std::string>& options, const fs::path& file) {
    std::vector<std::string> command{"lpr", "-P", spooler_->queue()};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(file.string());
    return spooler_->Client(command);
  }

  std::optional<qxtest::SharedInstall> install_;
  std::optional<qxtest::ScopedModel> model_;
  std::unique_ptr<Spooler> spooler_;
};

TEST_F(LprngTest, PdfComesOutAsTheJobOfGhostscriptsPagesWithTheSubmittersNames) {
  fs::path pdf = MakePdf(spooler_->dir(), 3);
  // lpr lets root submit in another user's name. LPRng itself turns the
  // quotes of a job name into '_'.
  RunResult submitted = Lpr({"-U", "alice", "-J", "Quarterly \"Q3\" report"}, pdf);
  ASSERT_EQ(submitted.status, 0) << submitted.err;
  ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";

  std::string printed = ReadFile(spooler_->Device());
  std::vector<qxref::Image> pages = GhostscriptPages(pdf, 2480, 3508);
  ASSERT_EQ(pages.size(), 3u);
  qxref::Job job = A4Job("alice", "Quarterly _Q3_ report");
  EXPECT_TRUE(printed == qxref::ExpectedJob(job, pages))
      << "the device file is not the expected job; qxjobinfo says:\n" << JobInfo(spooler_->Device());
  std::string info = JobInfo(spooler_->Device());
  EXPECT_NE(info.find("@PJL SET USERNAME=\"alice\""), std::string::npos) << info;
  EXPECT_NE(info.find("@PJL JOB NAME=\"Quarterly _Q3_ report\""), std::string::npos) << info;
  EXPECT_NE(info.find("3 pages, " + std::to_string(printed.size()) + " bytes: a whole job."),
            std::string::npos)
      << info;
  EXPECT_NE(spooler_->Queue().find("done"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(spooler_->TempFolder()));
}

TEST_F(LprngTest, SettingsChangedWithTheToolShowInTheNextJob) {
  fs::path tool = model_->ToolLink(spooler_->dir());
  RunResult changed = qxtest::Run({tool.string(), "-corm", "Mono", "-duplex", "DuplexNoTumble", "-copies", "2",
                                   "-collate", "OFF"},
                                  {"", install_->Env()});
  ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
  fs::path pdf = MakePdf(spooler_->dir(), 3);
  ASSERT_EQ(Lpr({"-J", "handout"}, pdf).status, 0);
  ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";

  std::vector<qxref::Image> pages = GhostscriptPages(pdf, 2480, 3508);
  ASSERT_EQ(pages.size(), 3u);
  qxref::Job job = A4Job("root", "handout");
  job.colorMode = 0;
  job.duplex = 2;
  // Uncollated: each page twice before the next; every second sheet a back side.
  std::vector<qxref::Image> sheets{pages[0], pages[0], pages[1], pages[1], pages[2], pages[2]};
  std::string printed = ReadFile(spooler_->Device());
  EXPECT_TRUE(printed == qxref::ExpectedJob(job, sheets))
      << "the device file is not the expected job; qxjobinfo says:\n" << JobInfo(spooler_->Device());
  std::string info = JobInfo(spooler_->Device());
  for (const char* expected : {"@PJL SET RENDERMODE=GRAYSCALE", "@PJL SET DUPLEX=ON", "sGray 8-bit",
                               "6 pages"}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  }
  EXPECT_TRUE(fs::is_empty(spooler_->TempFolder())) << "the copies' page files were left behind";
}

TEST_F(LprngTest, RemovedJobEndsWithTheCancelSequenceAndLeavesNothingBehind) {
  // Forty A4 pages take seconds to render and print: long enough to remove the
  // job while its pages are on their way.
  fs::path pdf = MakePdf(spooler_->dir(), 40);
  ASSERT_EQ(Lpr({"-J", "long job"}, pdf).status, 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::file_size(spooler_->Device()) > 60000; }, kJobTimeout))
      << "the job did not start printing";
  RunResult removed = spooler_->Client({"lprm", "-P", spooler_->queue()});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_NE(removed.out.find("dequeued"), std::string::npos) << removed.out;

  ASSERT_TRUE(WaitUntil([&] { return spooler_->LiveJobProcesses().empty(); }, kJobTimeout))
      << "still running: " << Names(spooler_->LiveJobProcesses());
  std::string printed = ReadFile(spooler_->Device());
  RunResult info = qxtest::Run({QX_JOBINFO, spooler_->Device().string()});
  EXPECT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("cancelled"), std::string::npos) << info.out;
  std::string cancelSequence =
      std::string(qxref::kCancelZeros, '\0') + qxref::JobTrailer(A4Job("root", "long job"));
  EXPECT_TRUE(printed.ends_with(cancelSequence)) << "the job does not end with the cancel sequence";
  std::size_t pagesPrinted = 0;
  for (std::size_t at = info.out.find("\nPage "); at != std::string::npos;
       at = info.out.find("\nPage ", at + 1)) {
    ++pagesPrinted;
  }
  EXPECT_LT(pagesPrinted, 40u) << "the job was not cut short";
  EXPECT_TRUE(fs::is_empty(spooler_->TempFolder()));
  EXPECT_EQ(spooler_->Queue().find("long job"), std::string::npos) << "the job is still queued";
}

// checkpc, LPRng's own check of a printcap, finds no deprecated flag in
// either shipped example queue (it names ":sf", for one); it reads the
// configuration only, so no lpd is started for it.
TEST(LprngExamples, ExampleQueuesUseNoDeprecatedFlag) {
  QX_SKIP_IF_MISSING(MissingPrerequisite());
  for (const ExampleQueue* example : {&kFileQueue, &kNetworkQueue}) {
    SCOPED_TRACE(example->file);
    qxtest::SharedInstall install;
    qxtest::ScopedModel model(install.Root());
    model.CopyBundledModel();
    qxtest::LetEveryoneRead(install.path());
    const fs::path dir = install.path() / "lpd";
    const std::string printer = example == &kFileQueue ? (dir / "printer").string() : "127.0.0.1%9100";
    Spooler configured(install, dir, model.name(), *example, printer, "", false);
    RunResult checked = configured.Client({"checkpc"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ((checked.out + checked.err).find("deprecated"), std::string::npos) << checked.out << checked.err;
  }
}

// A file the spooler's users may read.
fs::path Document(const fs::path& path, const std::string& content) {
  WriteFile(path, content);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  return path;
}

// Ghostscript's rendering of `document` through `program` (gslp.ps for text),
// given its arguments, at the A4 raster size.
std::vector<qxref::Image> GhostscriptRendering(const std::string& document,
                                               const std::vector<std::string>& program) {
  std::vector<std::string> argv{"/usr/bin/gs", "-q", "-dSAFER", "--permit-file-read=/dev/stdin", "-dBATCH",
                                "-dNOPAUSE", "-sDEVICE=ppmraw", "-r300", "-g2480x3508", "-dFIXEDMEDIA",
                                "-dFitPage", "-sOutputFile=-"};
  argv.insert(argv.end(), program.begin(), program.end());
  RunResult rendered = Run(argv, {document, {}});
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  return qxref::ReadPpmPages(rendered.out);
}

// Text (with the job name as its heading) and a gzip-compressed PDF print as
// Ghostscript renders them; a JPEG image prints scaled to fit and centred.
TEST_F(LprngTest, TextJpegAndCompressedPdfPrint) {
  const fs::path dir = spooler_->dir();
  std::string text;
  for (int line = 1; line <= 80; ++line) text += "line " + std::to_string(line) + "\tof the notes\n";
  const fs::path pdf = MakePdf(dir, 2);
  ASSERT_EQ(qxtest::Run({"/bin/sh", "-c", "gzip -c \"$0\" > \"$0.gz\"", pdf.string()}).status, 0);
  // A wide JPEG, red all over.
  RunResult jpeg = qxtest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r10",
                        "-g400x200", "-sOutputFile=" + (dir / "wide.jpg").string(), "-c",
                        "1 0 0 setrgbcolor clippath fill showpage"});
  ASSERT_EQ(jpeg.status, 0) << jpeg.err;
  fs::permissions(dir / "wide.jpg", fs::perms::others_read, fs::perm_options::add);
  fs::permissions(pdf.string() + ".gz", fs::perms::others_read, fs::perm_options::add);

  struct Case {
    const char* name;
    fs::path file;
    std::vector<qxref::Image> expected;  // empty: checked by its pixels below
  } cases[] = {
      {"text", Document(dir / "notes.txt", text), GhostscriptRendering(text, {"--", "gslp.ps", "-bnotes", "/dev/stdin"})},
      {"gzip-compressed PDF", pdf.string() + ".gz", GhostscriptPages(pdf, 2480, 3508)},
      {"JPEG", dir / "wide.jpg", {}},
  };
  ASSERT_EQ(cases[0].expected.size(), 2u) << "80 lines of text fill two pages";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(spooler_->Device(), "");
    ASSERT_EQ(Lpr({"-J", "notes"}, c.file).status, 0);
    ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
    const std::string printed = ReadFile(spooler_->Device());
    if (!c.expected.empty()) {
      EXPECT_TRUE(printed == qxref::ExpectedJob(A4Job("root", "notes"), c.expected))
          << "the device file is not the expected job; qxjobinfo says:\n" << JobInfo(spooler_->Device());
      continue;
    }
    qxref::DecodedJob decoded = qxref::DecodeJob(printed);
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.pages.size(), 1u);
    const auto& pixels = decoded.pages[0].pixels;
    auto at = [&](int x, int y) {
      const unsigned char* p = &pixels[(std::size_t(y) * 2480 + x) * 3];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The 2:1 image fills the width and sits in the middle of the height.
    EXPECT_GT(at(1240, 1754)[0], 200);
    EXPECT_LT(at(1240, 1754)[1], 60);
    EXPECT_EQ(at(1240, 200), (std::array<int, 3>{255, 255, 255})) << "above the image";
    EXPECT_EQ(at(1240, 3300), (std::array<int, 3>{255, 255, 255})) << "below the image";
    EXPECT_GT(at(20, 1754)[0], 200) << "the image reaches the left edge";
  }
}

// A PNG image prints through lpr as netpbm's pngtopnm reads it and
// Ghostscript draws it: this tall one fills the page's height, centred in its
// width, every pixel where the scaling puts it.
TEST_F(LprngTest, PngImagePrintsFittedAndCentred) {
  QX_SKIP_IF_MISSING(HaveProgram("pngtopnm") ? "" : "pngtopnm is not installed (Debian: netpbm)");
  // One red pixel above one blue one: on A4 (2480 x 3508) each becomes a
  // square of 1754 pixels, 363 pixels from either side.
  const fs::path png = Document(spooler_->dir() / "tall.png",
                                pngtest::Png(1, 2, 8, pngtest::kRgb, std::string("\xFF\0\0\0\0\xFF", 6)));
  qxref::Image page = qxref::White(2480, 3508);
  for (int y = 0; y < 3508; ++y) {
    for (int x = 363; x < 363 + 1754; ++x) {
      unsigned char* pixel = page.Pixel(x, y);
      pixel[0] = y < 1754 ? 255 : 0;
      pixel[1] = 0;
      pixel[2] = y < 1754 ? 0 : 255;
    }
  }
  ASSERT_EQ(Lpr({"-J", "picture"}, png).status, 0);
  ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
  EXPECT_TRUE(ReadFile(spooler_->Device()) == qxref::ExpectedJob(A4Job("root", "picture"), {page}))
      << "the device file is not the expected job; qxjobinfo says:\n" << JobInfo(spooler_->Device());
  EXPECT_TRUE(fs::is_empty(spooler_->TempFolder()));
}

// `lpr -Z` choices in IPP's words apply to that job only; `lpr -#2` prints
// the job twice; a choice the model does not offer aborts the job, nothing
// is printed, and lpq -L shows the wrapper's reason.
TEST_F(LprngTest, JobChoicesAndCopiesReachThePrinter) {
  const fs::path pdf = MakePdf(spooler_->dir(), 2);
  const std::string settings = ReadFile(model_->RcFile());

  ASSERT_EQ(Lpr({"-J", "choices", "-Zcopies=2,sides=two-sided-long-edge",
                 "-Zmedia=Letter,print-color-mode=monochrome"},
                pdf)
                .status,
            0);
  ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
  std::vector<qxref::Image> letter = GhostscriptPages(pdf, 2550, 3300);
  ASSERT_EQ(letter.size(), 2u);
  qxref::Job job = A4Job("root", "choices");
  job.pageSize = "Letter";
  job.paperWidth = 612;
  job.paperHeight = 792;
  job.rasterWidth = 2550;
  job.rasterHeight = 3300;
  job.colorMode = 0;
  job.duplex = 2;
  // Two uncollated copies (the settings' Collate=OFF), every second sheet a back side.
  EXPECT_TRUE(ReadFile(spooler_->Device()) == qxref::ExpectedJob(job, {letter[0], letter[0], letter[1], letter[1]}))
      << "not the job of the choices; qxjobinfo says:\n" << JobInfo(spooler_->Device());
  EXPECT_EQ(ReadFile(model_->RcFile()), settings) << "the model's settings changed";

  WriteFile(spooler_->Device(), "");
  ASSERT_EQ(Lpr({"-J", "twice", "-#2"}, pdf).status, 0);
  ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
  const std::string once = qxref::ExpectedJob(A4Job("root", "twice"), GhostscriptPages(pdf, 2480, 3508));
  EXPECT_TRUE(ReadFile(spooler_->Device()) == once + once) << "not two copies of the job";

  WriteFile(spooler_->Device(), "");
  ASSERT_EQ(Lpr({"-J", "inkjet", "-Zmedia-type=stationery-inkjet"}, pdf).status, 0);
  ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
  EXPECT_EQ(fs::file_size(spooler_->Device()), 0u);
  std::string queue = spooler_->Queue();
  EXPECT_NE(queue.find("aborting"), std::string::npos) << queue;
  EXPECT_NE(LastJobStatus(queue).find("filter msg - 'ERROR: the option media-type=stationery-inkjet is refused: "
                                      "the model does not offer Inkjet; the job is aborted'"),
            std::string::npos)
      << queue;
}

TEST_F(LprngTest, DocumentThatCannotBePrintedIsAbortedNotRetried) {
  fs::path text = Document(spooler_->dir() / "data.bin", std::string("\x01\x02\0 no format this queue prints", 32));
  ASSERT_EQ(Lpr({"-J", "notes"}, text).status, 0);
  ASSERT_TRUE(spooler_->WaitUntilIdle());
  EXPECT_EQ(fs::file_size(spooler_->Device()), 0u);
  std::string queue = spooler_->Queue();
  EXPECT_NE(queue.find("aborting"), std::string::npos) << queue;
  EXPECT_EQ(queue.find("attempt"), std::string::npos) << "retried:\n" << queue;
}

// A document that could never print is kept in the queue, aborted rather
// than retried, and lpq -L shows the wrapper's reason among the filter's
// messages that lpd keeps in the queue's status file.
TEST_F(LprngTest, DamagedOrUnreadableDocumentIsAbortedWithTheReasonInLpq) {
  const fs::path dir = spooler_->dir();
  struct Case {
    const char* name;
    fs::path file;
    std::string reason;
    bool printsNothing;  // the filter prints what it can of a damaged page
  } cases[] = {
      {"PPM page cut short", Document(dir / "cut.ppm", "P6\n2480 3508\n255\n" + std::string(5000, '\x7f')),
       "ERROR: the document is damaged (rastertoquorvex exit status 15); the job is aborted", false},
      {"PDF that Ghostscript cannot read", Document(dir / "broken.pdf", "%PDF-1.7\n1 0 obj garbage\n%%EOF\n"),
       "ERROR: Ghostscript cannot read the document: it rendered no page; the job is aborted", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(spooler_->Device(), "");
    ASSERT_EQ(Lpr({"-J", c.name}, c.file).status, 0);
    ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
    const std::string queue = spooler_->Queue();
    const std::string job = LastJobStatus(queue);
    EXPECT_NE(job.find("filter msg - '" + c.reason + "'"), std::string::npos) << queue;
    EXPECT_NE(job.find("status 'JABORT'"), std::string::npos) << queue;
    // Kept, marked with the error, and never tried again.
    EXPECT_NE(queue.find("\nerror "), std::string::npos) << queue;
    EXPECT_NE(queue.find("ERROR: aborting operations"), std::string::npos) << queue;
    EXPECT_EQ(queue.find("attempt"), std::string::npos) << "retried:\n" << queue;
    if (c.printsNothing) {
      EXPECT_EQ(fs::file_size(spooler_->Device()), 0u);
    }
  }
}

// A queue whose renderer has low limits, set on its filter line as an
// administrator would.
class LprngLimitsTest : public LprngTest {
 protected:
  std::string FilterOptions() const override {
    return "--render-cpu-seconds=" + std::to_string(qxtest::kTestCpuSeconds) +
           " --render-memory-mb=" + std::to_string(qxtest::kTestMemoryMb);
  }
};

// A document that would keep the queue busy for ever or grow until the
// machine's memory runs out is aborted at its limit, with the limit named in
// lpq -L; the next job prints at once and whole, and no process or
// temporary file of the hostile ones is left.
TEST_F(LprngLimitsTest, DocumentThatPassesALimitIsAbortedWithItAndTheNextJobPrints) {
  const fs::path dir = spooler_->dir();
  const fs::path good = MakePdf(dir, 2);
  for (const qxtest::HostileDocument& document : qxtest::BoundlessDocuments(dir)) {
    SCOPED_TRACE(document.name);
    fs::permissions(dir / document.file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    WriteFile(spooler_->Device(), "");
    // lpd cuts the status file short as it grows: this job's lines alone.
    WriteFile(spooler_->StatusFile(), "");
    ASSERT_EQ(Lpr({"-J", "hostile"}, dir / document.file).status, 0);
    ASSERT_EQ(Lpr({"-J", "after"}, good).status, 0);
    ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the jobs did not finish";
    // lpq -L shows the last lines of the queue's status file; the file has them all.
    const std::string queue = spooler_->Queue();
    const std::string status = ReadFile(spooler_->StatusFile());
    const std::size_t reason = status.rfind("filter msg - 'ERROR: " + document.reason + "; the job is aborted'");
    ASSERT_NE(reason, std::string::npos) << status;
    EXPECT_EQ(status.compare(status.find("status 'J", reason), 15, "status 'JABORT'"), 0) << status;
    EXPECT_EQ(queue.find("attempt"), std::string::npos) << "retried:\n" << queue;
    // The good job's pages alone came out, whole.
    const std::string info = JobInfo(spooler_->Device());
    EXPECT_NE(info.find("2 pages, "), std::string::npos) << info;
    EXPECT_NE(info.find("a whole job"), std::string::npos) << info;
    EXPECT_TRUE(fs::is_empty(spooler_->TempFolder()));
  }
}

// A queue whose documents may make files of 64 MB at most.
class LprngFileSizeTest : public LprngTest {
 protected:
  std::string FilterOptions() const override { return "--render-file-size-mb=64"; }
};

// Through lpr, a gzip-compressed job unpacks to the queue's render-file-size-mb
// at most: one that unpacks to the limit prints whole, a bomb of 1 GB in
// 1 MB is aborted at the limit with the printer application's reason in
// lpq -L, not retried, and leaves nothing in the spooler's TMPDIR and no
// process running; the next job prints.
TEST_F(LprngFileSizeTest, GzipBombIsAbortedAtTheQueuesLimitAndTheNextJobPrints) {
  const fs::path dir = spooler_->dir();
  const std::string page = "%!PS\n0 0 1 setrgbcolor 0 0 300 842 rectfill showpage\n";
  const long long limit = 64LL << 20;
  const fs::path atLimit = Document(dir / "padded.ps.gz", gziptest::GzippedWithZeros(page, limit - page.size()));
  const fs::path bomb = Document(dir / "bomb.ps.gz", gziptest::GzippedWithZeros(page, 1LL << 30));
  ASSERT_LT(fs::file_size(bomb), 2u << 20);
  const std::vector<qxref::Image> pages = GhostscriptRendering(page, {"-"});
  ASSERT_EQ(pages.size(), 1u);
  const std::string printed = qxref::ExpectedJob(A4Job("root", "gz"), pages);
  struct Case {
    const char* name;
    fs::path file;
    std::string reason;  // empty: prints
  } cases[] = {
      {"unpacked to the limit", atLimit, ""},
      {"a bomb", bomb,
       "ERROR: unpacking the gzip-compressed job: the document is larger than this server takes (64 MB); "
       "the job is aborted"},
      {"the next job", atLimit, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(spooler_->Device(), "");
    WriteFile(spooler_->StatusFile(), "");
    ASSERT_EQ(Lpr({"-J", "gz"}, c.file).status, 0);
    ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
    EXPECT_TRUE(fs::is_empty(spooler_->TempFolder()));
    if (c.reason.empty()) {
      EXPECT_TRUE(ReadFile(spooler_->Device()) == printed) << "not the page's job; qxjobinfo says:\n"
                                                           << JobInfo(spooler_->Device());
      continue;
    }
    EXPECT_EQ(fs::file_size(spooler_->Device()), 0u);
    const std::string status = ReadFile(spooler_->StatusFile());
    const std::size_t reason = status.rfind("filter msg - '" + c.reason + "'");
    ASSERT_NE(reason, std::string::npos) << status;
    EXPECT_EQ(status.compare(status.find("status 'J", reason), 15, "status 'JABORT'"), 0) << status;
    EXPECT_EQ(spooler_->Queue().find("attempt"), std::string::npos) << "retried:\n" << spooler_->Queue();
  }
}

// What Ghostscript must refuse is refused: each document catches the
// refusal and prints its page white, which a success would have made black.
// The renderer runs as lpd's user here, who may read and write the other
// user's files in the queue's folder for temporary files: only its
// confinement keeps it out. Its own folder made there goes with each job.
TEST_F(LprngLimitsTest, DocumentThatReachesOutOfItsJobPrintsWithoutTheEffect) {
  const fs::path dir = spooler_->dir();
  WriteFile(dir / "white.ps", "%!PS\nshowpage\n");
  for (const qxtest::ReachingDocument& document : qxtest::ReachingDocuments(dir, spooler_->TempFolder())) {
    SCOPED_TRACE(document.name);
    std::string printed[2];
    int i = 0;
    for (const fs::path& file : {dir / document.file, dir / "white.ps"}) {
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
      WriteFile(spooler_->Device(), "");
      ASSERT_EQ(Lpr({"-J", "reach"}, file).status, 0);
      ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
      printed[i++] = ReadFile(spooler_->Device());
    }
    EXPECT_NE(JobInfo(spooler_->Device()).find("1 page, "), std::string::npos);
    EXPECT_TRUE(printed[0] == printed[1]) << "not the one white page";
    qxtest::ExpectNoEffect(document);
    EXPECT_EQ(qxtest::RendererFoldersIn(spooler_->TempFolder()), std::vector<std::string>{});
  }
}

// A printer on a raw port: it takes connections on 127.0.0.1 and keeps all
// that they bring.
class RawPortPrinter {
 public:
  RawPortPrinter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no listening socket");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawPortPrinter() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      char buffer[65536];
      for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

class LprngNetworkTest : public LprngTest {
 protected:
  const ExampleQueue& Example() const override { return kNetworkQueue; }
  std::string Printer(const fs::path&) override {
    printer_ = std::make_unique<RawPortPrinter>();
    return "127.0.0.1%" + std::to_string(printer_->port());
  }
  void TearDown() override {
    LprngTest::TearDown();
    printer_.reset();
  }

  std::unique_ptr<RawPortPrinter> printer_;
};

TEST_F(LprngNetworkTest, NetworkExampleQueueSendsTheJobToThePrintersRawPort) {
  fs::path pdf = MakePdf(spooler_->dir(), 3);
  ASSERT_EQ(Lpr({"-J", "to the network"}, pdf).status, 0);
  ASSERT_TRUE(spooler_->WaitUntilIdle()) << "the job did not finish";
  std::vector<qxref::Image> pages = GhostscriptPages(pdf, 2480, 3508);
  ASSERT_EQ(pages.size(), 3u);
  std::string expected = qxref::ExpectedJob(A4Job("root", "to the network"), pages);
  // LPRng closes the connection once the job is sent; the last bytes may still be on their way.
  EXPECT_TRUE(WaitUntil([&] { return printer_->Received().size() >= expected.size(); },
                        std::chrono::seconds(10)));
  EXPECT_TRUE(printer_->Received() == expected)
      << "the printer got " << printer_->Received().size() << " bytes, not the expected job";
}

}  // namespace
