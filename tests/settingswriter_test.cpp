// SPDX-License-Identifier: Apache-2.0
// The settings file writer: the text it formats from the settings record, the
// atomic replace of the file, and readers that open the file while the tool
// rewrites it.
#include "settings/settingswriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "jobref.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"
#include "testutil.h"

using namespace qx::settings;

namespace {

namespace fs = std::filesystem;

// What a record into which nothing has been read gives for the model "qv7400".
constexpr char kStartText[] =
    "[qv7400]\n"
    "MediaType=Plain\n"
    "PageSize=A4\n"
    "InputSlot=AutoSelect\n"
    "QXResolution=Normal\n"
    "Copies=1\n"
    "Collate=OFF\n"
    "QXReverse=OFF\n"
    "QXMonoColor=Auto\n"
    "QXColorMatching=Auto\n"
    "QXGray=OFF\n"
    "QXEnhanceBlkPrt=OFF\n"
    "TonerSaveMode=OFF\n"
    "QXImproveOutput=OFF\n"
    "Brightness=0\n"
    "Contrast=0\n"
    "RedKey=0\n"
    "GreenKey=0\n"
    "BlueKey=0\n"
    "Saturation=0\n"
    "QXDuplex=None\n"
    "QXSkipBlank=OFF\n"
    "Language=us\n";

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << from;
    return text;
  }
  return text.replace(at, from.size(), to);
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Names and bytes of a folder's entries, to show that nothing was left behind.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    entries[entry.path().filename().string()] =
        entry.is_directory() ? "folder" : qxtest::ReadFile(entry.path());
  }
  return entries;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.first);
  return names;
}
std::vector<std::string> Names(const fs::path& dir) { return Names(Snapshot(dir)); }

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                                fs::directory_iterator()));
}

void SetModel(RcInfo& rc, const char* name) {
  std::memset(rc.szModel, 0, sizeof rc.szModel);
  std::memcpy(rc.szModel, name, std::min(std::strlen(name), sizeof rc.szModel - 1));
}

class RcWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { SetModel(rc_, "qv7400"); }

  RcInfo rc_ = InitialSettings();

  ParamItem& Row(int row) { return rc_.pParams[row]; }

  qxtest::TempDir dir_;
};

TEST_F(RcWriterTest, FormatsHeaderAndEveryRowInTableOrder) {
  EXPECT_EQ(FormatRcFile(rc_), kStartText);
}

TEST_F(RcWriterTest, FormatsTheCurrentKeywordOrNumberOfEachRow) {
  struct Case {
    const char* behaviour;
    std::function<void()> change;
    std::string oldLine;
    std::string newLine;
  };
  const Case cases[] = {
      {"the keyword, not the display name", [&] { Row(kRowMediaType).nIndex = 12; },
       "MediaType=Plain", "MediaType=Inkjet"},
      {"a keyword that differs from its display name", [&] { Row(12).nIndex = 1; },
       "QXImproveOutput=OFF", "QXImproveOutput=QXLessPaperCurl"},
      {"the second of two equal keywords", [&] { Row(kRowPageSize).nIndex = 29; },
       "PageSize=A4", "PageSize=Postcard"},
      {"the row without a switch", [&] { Row(kRowLanguage).nIndex = 2; }, "Language=us",
       "Language=other"},
      {"a negative number", [&] { Row(13).nValue = -20; }, "Brightness=0", "Brightness=-20"},
      {"the smallest 16-bit number", [&] { Row(kRowCopies).nValue = -32768; }, "Copies=1",
       "Copies=-32768"},
      {"the largest 16-bit number", [&] { Row(18).nValue = 32767; }, "Saturation=0",
       "Saturation=32767"},
      {"a model name of 31 characters", [&] { SetModel(rc_, "abcdefghijklmnopqrstuvwxyz01234"); },
       "[qv7400]", "[abcdefghijklmnopqrstuvwxyz01234]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    rc_ = InitialSettings();
    SetModel(rc_, "qv7400");
    c.change();
    EXPECT_EQ(FormatRcFile(rc_), ReplaceOnce(kStartText, c.oldLine + "\n", c.newLine + "\n"));
  }
}

// What the writer writes, the settings file reader reads back to the same record.
TEST_F(RcWriterTest, WrittenFileLoadsBackToTheSameSettings) {
  Row(kRowMediaType).nIndex = 4;
  Row(kRowPageSize).nIndex = 37;
  Row(kRowInputSlot).nIndex = 3;
  Row(kRowCopies).nValue = 999;
  Row(kRowDuplex).nIndex = 2;
  Row(kRowSkipBlank).nIndex = 1;
  Row(kRowLanguage).nIndex = 1;
  Row(14).nValue = -7;
  const fs::path path = dir_.path() / "qxrc";
  qxtest::WriteFile(path, "[old]\n");
  ASSERT_EQ(SaveRcFile(path.c_str(), rc_), 0);
  const std::string written = FormatRcFile(rc_);

  rc_ = InitialSettings();
  ASSERT_EQ(LoadRcFile(path.c_str(), &rc_), 0);
  EXPECT_STREQ(rc_.szModel, "qv7400");
  EXPECT_EQ(FormatRcFile(rc_), written);
}

// The old file is replaced, not rewritten in place: a second name for the old
// file still shows the old bytes. The new file keeps the old one's mode, less
// others' write permission and any set-id bit, whatever the umask; a file
// made anew has mode 0644.
TEST_F(RcWriterTest, SaveReplacesTheFileKeepingItsModeWithoutOthersWrite) {
  const fs::path path = dir_.path() / "qxrc";
  const fs::path oldName = dir_.path() / "old-bytes";
  struct Case {
    mode_t oldMode;  // 0: no old file
    mode_t newMode;
  };
  const Case cases[] = {{0600, 0600}, {0644, 0644}, {0640, 0640}, {0664, 0664},
                        {0666, 0664}, {0602, 0600}, {04755, 0755}, {0, 0644}};
  const mode_t savedUmask = ::umask(0);
  for (const Case& c : cases) {
    for (mode_t umask : {0000, 0077, 0022}) {
      SCOPED_TRACE(std::to_string(c.oldMode) + " under umask " + std::to_string(umask));
      fs::remove(oldName);
      fs::remove(path);
      if (c.oldMode) {
        qxtest::WriteFile(path, "[old]\nMediaType=Thick\n");
        ::chmod(path.c_str(), c.oldMode);
        fs::create_hard_link(path, oldName);
      }
      ::umask(umask);
      int status = SaveRcFile(path.c_str(), rc_);
      ::umask(0);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(qxtest::ReadFile(path), kStartText);
      EXPECT_EQ(ModeOf(path), c.newMode);
      if (c.oldMode) {
        EXPECT_EQ(qxtest::ReadFile(oldName), "[old]\nMediaType=Thick\n");
      }
      EXPECT_EQ(Snapshot(dir_.path()).size(), c.oldMode ? 2u : 1u) << "no new file left beside the names";
    }
  }
  ::umask(savedUmask);
}

TEST_F(RcWriterTest, FailedSaveReportsAndLeavesTheFolderAsItWas) {
  const std::string longName(250, 'r');  // leaves no room for a suffix
  qxtest::WriteFile(dir_.path() / longName, "[old]\n");
  fs::create_directory(dir_.path() / "folder");
  const std::pair<std::string, std::string> cases[] = {
      {(dir_.path() / "missing" / "qxrc").string(), "No such file or directory"},
      {(dir_.path() / longName).string(), "File name too long"},
      {(dir_.path() / "folder").string(), "Is a directory"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    auto before = Snapshot(dir_.path());
    std::size_t descriptors = OpenDescriptors();
    testing::internal::CaptureStderr();
    int status = SaveRcFile(path.c_str(), rc_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: " + path + " :cannot open file !!\nError: " + path + ": " + reason + "\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Snapshot(dir_.path()), before);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

// The new file's one name beside the target, left there by a run killed
// before it renamed the file, is replaced by the next save, whatever it holds.
TEST_F(RcWriterTest, NewFileLeftByAKilledRunIsReplaced) {
  const fs::path path = dir_.path() / "qxrc";
  qxtest::WriteFile(path, "[old]\n");
  qxtest::WriteFile(path.string() + ".qxnew", "[killed]\nMediaType=Thick\n");
  ASSERT_EQ(SaveRcFile(path.c_str(), rc_), 0);
  EXPECT_EQ(Snapshot(dir_.path()), (std::map<std::string, std::string>{{"qxrc", kStartText}}));
}

// A write that fails halfway (the file size limit) must not reach the settings
// file. The limit would apply to the whole test process, so a child saves.
TEST_F(RcWriterTest, FailedWriteLeavesTheOldFile) {
  const fs::path path = dir_.path() / "qxrc";
  qxtest::WriteFile(path, "[old]\n");
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(SaveRcFile(path.c_str(), rc_));
  }
  ::close(err[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, "Error: " + path.string() + " :cannot open file !!\nError: " + path.string() +
                         ": File too large\n");
  EXPECT_EQ(Snapshot(dir_.path()), (std::map<std::string, std::string>{{"qxrc", "[old]\n"}}));
}

// Stops and joins the reader threads on every way out of the test.
class ReaderThreads {
 public:
  ~ReaderThreads() { Stop(); }
  std::atomic<bool>& stop() { return stop_; }
  void Add(std::function<void()> body) { threads_.emplace_back(std::move(body)); }
  void Stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Starts a program with its standard input and output from and to the given
// files and its standard error appended to `errPath`; the environment is this
// process's without OWNER and TITLE, with `env` ("NAME=value") put in.
// posix_spawn rather than fork, so that threads of the test may run programs
// at once.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& errPath,
            const std::string& inPath = "/dev/null", const std::string& outPath = "/dev/null",
            const std::vector<std::string>& env = {}) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  auto replaced = [&env](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('=') + 1);
    if (name == "OWNER=" || name == "TITLE=") return true;
    return std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
      return std::string_view(mine).substr(0, mine.find('=') + 1) == name;
    });
  };
  for (char** entry = environ; *entry; ++entry) {
    if (!replaced(*entry)) envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// The exit status of a spawned program, or 128 + the signal that ended it.
int WaitFor(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int SpawnAndWait(const std::vector<std::string>& argv, const std::string& errPath) {
  return WaitFor(Spawn(argv, errPath));
}

// Readers open and read the settings file in a tight loop while the real tool
// rewrites it again and again: every open succeeds and every read gives the
// whole old or the whole new file.
TEST(RcWriterConcurrencyTest, ReadersSeeAWholeFileWhileTheToolRewritesIt) {
  constexpr int kReaders = 8;
  constexpr int kRewrites = 200;
  qxtest::ScopedModel model;
  model.CopyBundledModel();
  qxtest::TempDir bin;
  const std::string tool = model.ToolLink(bin.path()).string();
  const std::string path = model.RcFile().string();
  const std::string plain = qxtest::ReadFile(path);
  const std::string thick = ReplaceOnce(plain, "MediaType=Plain\n", "MediaType=Thick\n");

  struct Counts {
    long reads = 0;
    long thick = 0;  // reads of the text only the tool's runs write
    long openFailures = 0;
    long torn = 0;
    std::string firstTorn;
  };
  std::vector<Counts> counts(kReaders);
  std::atomic<int> started{0};
  ReaderThreads readers;
  for (Counts& mine : counts) {
    readers.Add([&mine, &readers, &started, &path, &plain, &thick] {
      // Lowest priority, so that the tool is not starved on a small machine;
      // the readers still spin on whatever CPU time is left.
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
      char buffer[4096];
      while (!readers.stop()) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          ++mine.openFailures;
        } else {
          std::size_t size = 0;
          for (ssize_t n; (n = ::read(fd, buffer + size, sizeof buffer - size)) > 0;) size += n;
          ::close(fd);
          std::string_view content(buffer, size);
          if (content == thick) ++mine.thick;
          if (content != plain && content != thick && mine.torn++ == 0) mine.firstTorn = content;
          ++mine.reads;
        }
        if (mine.reads + mine.openFailures == 1) ++started;
      }
    });
  }
  while (started < kReaders) std::this_thread::yield();

  // posix_spawn rather than fork: the readers run on while the tool starts.
  const std::string errPath = (bin.path() / "stderr").string();
  int failedRuns = 0;
  for (int run = 0; run < kRewrites; ++run) {
    if (SpawnAndWait({tool, "-md", run % 2 == 0 ? "Thick" : "Plain"}, errPath) != 0) ++failedRuns;
  }
  readers.Stop();

  EXPECT_EQ(failedRuns, 0);
  EXPECT_EQ(qxtest::ReadFile(errPath), "");
  long thickReads = 0;
  for (const Counts& mine : counts) {
    EXPECT_GT(mine.reads, 0);
    EXPECT_EQ(mine.openFailures, 0);
    EXPECT_EQ(mine.torn, 0) << mine.firstTorn;
    thickReads += mine.thick;
  }
  EXPECT_GT(thickReads, 0) << "no reader read while the tool rewrote the file";
  EXPECT_EQ(qxtest::ReadFile(path), plain);  // the last run sets Plain
}

// The tool killed with SIGKILL at random moments while it rewrites the
// settings file, spread over the whole of its run: the file is always there
// and always the whole old or the whole new text.
TEST(RcWriterConcurrencyTest, ToolKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  constexpr int kKills = 200;
  qxtest::ScopedModel model;
  model.CopyBundledModel();
  qxtest::TempDir bin;
  const std::string tool = model.ToolLink(bin.path()).string();
  const std::string path = model.RcFile().string();
  const std::string errPath = (bin.path() / "stderr").string();
  const std::string plain = qxtest::ReadFile(path);
  const std::string thick = ReplaceOnce(plain, "MediaType=Plain\n", "MediaType=Thick\n");
  const auto files = Snapshot(model.inf());

  // How long a whole run takes here, so that the kills cover all of it.
  const auto begin = std::chrono::steady_clock::now();
  for (int run = 0; run < 10; ++run) ASSERT_EQ(SpawnAndWait({tool, "-md", "Plain"}, errPath), 0);
  const auto runUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - begin).count() / 10;

  std::mt19937 random(1215);
  std::uniform_int_distribution<long> pause(0, runUs + runUs / 4);
  std::string current = plain;
  int killedInRun = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const bool toThick = kill % 2 == 0;
    pid_t pid = Spawn({tool, "-md", toThick ? "Thick" : "Plain"}, errPath);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ::kill(pid, SIGKILL);
    if (WaitFor(pid) == 128 + SIGKILL) ++killedInRun;
    ASSERT_TRUE(fs::exists(path));
    const std::string now = qxtest::ReadFile(path);
    ASSERT_TRUE(now == current || now == (toThick ? thick : plain)) << now;
    current = now;
  }
  // A run killed between naming its new file and renaming it leaves that
  // one name; the next run replaces it.
  auto leftovers = Snapshot(model.inf());
  for (const auto& file : files) leftovers.erase(file.first);
  std::printf("SIGKILL trials: %d of %d killed before the tool ended (run %ld us); %zu new files"
              " left in the model folder\n", killedInRun, kKills, static_cast<long>(runUs), leftovers.size());
  EXPECT_GT(killedInRun, 0);
  for (const auto& [name, text] : leftovers) {
    EXPECT_EQ(name, model.RcFile().filename().string() + ".qxnew") << "left behind";
    EXPECT_TRUE(text == plain || text == thick) << name << ": " << text;
  }
  // The next run still works and leaves nothing beside the file. (What the
  // killed runs wrote is not looked at: a sanitizer build killed in its exit
  // checks may have said something.)
  const std::string lastErr = (bin.path() / "last.err").string();
  ASSERT_EQ(SpawnAndWait({tool, "-md", "Thick"}, lastErr), 0);
  EXPECT_EQ(qxtest::ReadFile(path), thick);
  EXPECT_EQ(qxtest::ReadFile(lastErr), "");
  EXPECT_EQ(Names(model.inf()), Names(files)) << "the same files, and no other, in the model folder";
}

// Runs of the tool on one settings file at the same time, each changing
// another setting: every run succeeds, every change is in the file after
// them, and nothing is left beside it (the runs lock the folder, no file).
TEST(RcWriterConcurrencyTest, ConcurrentRunsLoseNoChange) {
  constexpr int kRounds = 20;
  qxtest::ScopedModel model;
  model.CopyBundledModel();
  qxtest::TempDir bin;
  const std::string tool = model.ToolLink(bin.path()).string();
  const std::string path = model.RcFile().string();
  const std::string errPath = (bin.path() / "stderr").string();
  const std::string start = qxtest::ReadFile(path);
  struct Change {
    std::vector<std::string> pair;
    std::string from, to;  // the line before and after
  };
  const Change changes[] = {
      {{"-md", "Thick"}, "MediaType=Plain\n", "MediaType=Thick\n"},
      {{"-pt", "Letter"}, "PageSize=A4\n", "PageSize=Letter\n"},
      {{"-inslot", "Tray2"}, "InputSlot=AutoSelect\n", "InputSlot=Tray2\n"},
      {{"-copies", "7"}, "Copies=1\n", "Copies=7\n"},
      {{"-collate", "ON"}, "Collate=OFF\n", "Collate=ON\n"},
      {{"-corm", "Mono"}, "QXMonoColor=Auto\n", "QXMonoColor=Mono\n"},
      {{"-duplex", "DuplexTumble"}, "QXDuplex=None\n", "QXDuplex=DuplexTumble\n"},
      {{"-sb", "ON"}, "QXSkipBlank=OFF\n", "QXSkipBlank=ON\n"},
  };
  std::string all = start;
  for (const Change& change : changes) all = ReplaceOnce(all, change.from, change.to);
  const auto files = Snapshot(model.inf());

  int roundsThatLostAChange = 0;
  for (int round = 0; round < kRounds; ++round) {
    qxtest::WriteFile(path, start);
    std::vector<pid_t> runs;
    for (const Change& change : changes) runs.push_back(Spawn({tool, change.pair[0], change.pair[1]}, errPath));
    for (pid_t pid : runs) EXPECT_EQ(WaitFor(pid), 0);
    if (qxtest::ReadFile(path) != all) ++roundsThatLostAChange;
  }
  EXPECT_EQ(roundsThatLostAChange, 0) << "of " << kRounds << " rounds";
  EXPECT_EQ(qxtest::ReadFile(errPath), "");
  auto after = Snapshot(model.inf());
  after[model.RcFile().filename()] = files.at(model.RcFile().filename());
  EXPECT_EQ(after, files) << "the same files, and no other, in the model folder";
}

// Filters start again and again while the tool rewrites the settings file
// that they read, between one copy and two: every filter run succeeds and
// prints the job of the one setting or of the other.
TEST(RcWriterConcurrencyTest, FiltersReadTheSettingsWhileTheToolRewritesThem) {
  constexpr int kFilters = 4;
  constexpr int kRewrites = 200;
  qxtest::ScopedModel model;
  model.CopyBundledModel();
  qxtest::TempDir scratch;
  const std::string tool = model.ToolLink(scratch.path()).string();
  const fs::path paperInf = scratch.path() / "paperinf";
  qxtest::WriteFile(paperInf, "QV7400 paperinf 300dpi RGB24\nA4: 8 4\n");
  const fs::path input = scratch.path() / "page.ppm";
  const qxref::Image page = qxref::Strokes(8, 4);
  qxtest::WriteFile(input, qxref::Ppm(page));
  qxref::Job job;
  job.rasterWidth = 8;
  job.rasterHeight = 4;
  const std::string oneCopy = qxref::ExpectedJob(job, {page});
  const std::string twoCopies = qxref::ExpectedJob(job, {page, page});
  const std::string errPath = (scratch.path() / "tool.err").string();
  ASSERT_EQ(SpawnAndWait({tool, "-copies", "1"}, errPath), 0);

  struct Counts {
    long runs = 0, failures = 0, one = 0, two = 0;
    std::string firstFailure;
  };
  std::vector<Counts> counts(kFilters);
  std::atomic<int> started{0};
  ReaderThreads filters;
  for (int f = 0; f < kFilters; ++f) {
    filters.Add([&, f] {
      Counts& mine = counts[f];
      const fs::path dir = scratch.path() / ("filter" + std::to_string(f));
      fs::create_directory(dir);
      const std::string out = (dir / "out").string(), err = (dir / "err").string();
      const std::vector<std::string> argv{qxtest::TestBin("rastertoquorvex").string(), "-rc",
                                          model.RcFile().string(), "-pi", paperInf.string()};
      const std::vector<std::string> env{"TMPDIR=" + dir.string()};
      while (!filters.stop()) {
        fs::remove(err);
        int status = WaitFor(Spawn(argv, err, input.string(), out, env));
        const std::string job = qxtest::ReadFile(out);
        const bool good = status == 0 && qxtest::ReadFile(err) ==
                                             "INFO: The printer is ready to print.\n";
        if (good && job == oneCopy) {
          ++mine.one;
        } else if (good && job == twoCopies) {
          ++mine.two;
        } else if (mine.failures++ == 0) {
          mine.firstFailure = "status " + std::to_string(status) + ": " + qxtest::ReadFile(err);
        }
        if (++mine.runs == 1) ++started;
      }
    });
  }
  while (started < kFilters) std::this_thread::yield();
  int failedRewrites = 0;
  for (int run = 0; run < kRewrites; ++run) {
    if (SpawnAndWait({tool, "-copies", run % 2 == 0 ? "2" : "1"}, errPath) != 0) ++failedRewrites;
  }
  filters.Stop();

  EXPECT_EQ(failedRewrites, 0);
  long runs = 0, one = 0, two = 0;
  for (const Counts& mine : counts) {
    EXPECT_EQ(mine.failures, 0) << mine.firstFailure;
    runs += mine.runs;
    one += mine.one;
    two += mine.two;
  }
  std::printf("%ld filter runs during %d rewrites: %ld with one copy, %ld with two\n", runs,
              kRewrites, one, two);
  // Two copies are only ever in the file between the tool's rewrites.
  EXPECT_GT(two, 0) << "no filter ran while the tool rewrote the settings";
  EXPECT_GT(one, 0);
}

}  // namespace
