// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the tests: running a built program from outside, scratch
// folders, and per-test model folders below the test printers root.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qxtest {

namespace fs = std::filesystem;

// Environment changes: a value sets the variable, nullopt unsets it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct RunOptions {
  std::string input;  // written to the program's standard input
  EnvChanges env;
  // How long the program may run; zero: as long as it takes. A program that
  // should end at once is given a bound, so that a hang fails the test
  // instead of stopping the suite.
  std::chrono::milliseconds timeout{0};
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  bool timedOut = false;  // killed (SIGKILL) for running past its timeout
};

// Runs argv[0] (a path) with argv as its argument vector, so argv[0] is also
// the program name it sees.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// In a forked child: makes `in`, `out` and `err` its standard streams and
// applies the environment changes.
void SetUpChild(int in, int out, int err, const EnvChanges& env);
// In a forked child: runs argv[0] with argv; never returns.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& data);

// A process as /proc/<pid>/stat shows it ('Z' is a zombie).
struct ProcessInfo {
  int pid = 0;
  std::string name;
  char state = 0;
  int parent = 0;
  int group = 0;  // process group
};
// Every process of the machine; those that end while being read are left out.
std::vector<ProcessInfo> AllProcesses();

// `cmake --install` of this build staged in `stage` (DESTDIR) for `prefix`,
// so that nothing lands outside it, not even the model files that go below
// the absolute QX_PRINTERS_DIR. One at a time across test processes: each
// rewrites the build's install manifest and the unit it configures.
RunResult InstallBuild(const fs::path& stage, const fs::path& prefix = "/usr");
// The same for a `prefix` in a scratch folder, which then links to the
// staged prefix: the programs run from there, and the paths the install
// wrote into its files (the unit's program) name files that exist.
RunResult InstallUnderPrefix(const fs::path& stage, const fs::path& prefix);

// Paths of the programs built for the tests and of the source tree.
fs::path TestBin(const std::string& program);
fs::path SourceDir();
fs::path TestRoot();  // the printers root the test programs were built with

// Lets everyone read `tree` and pass through its folders, whatever the umask
// of the files in it was: for what processes of other users must read.
void LetEveryoneRead(const fs::path& tree);

// Who must reach a scratch folder.
enum class Reach {
  Owner,     // only this test process: mode 0700
  Everyone,  // also processes of other users (a spooler's daemon, a program run as nobody): 0755
};

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it. One
// that everyone must reach lies under $TMPDIR only when others may pass
// through every folder above it, else under /tmp.
class TempDir {
 public:
  explicit TempDir(Reach reach = Reach::Owner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The test programs and a printers root in a scratch folder that everyone
// can reach: a checkout in a private folder (root's home is 0700) keeps other
// users out of the build tree. The copies use this root when they run with
// Env(); the installed programs never read that variable.
class SharedInstall {
 public:
  SharedInstall();  // copies rastertoquorvex, qxlprfilter, qxprintconf and qxrender
  const fs::path& path() const { return dir_.path(); }
  fs::path Bin(const std::string& program) const { return path() / "bin" / program; }
  fs::path Root() const { return path() / "printers"; }
  EnvChanges Env() const { return {{QX_TEST_ROOT_VARIABLE, Root().string()}}; }

 private:
  TempDir dir_{Reach::Everyone};
};

// A model folder "<root>/<name>/inf" with a name unique to this process,
// so tests running in parallel never share one; removed at the end. The
// root is the test programs' own unless a SharedInstall's is given.
class ScopedModel {
 public:
  explicit ScopedModel(fs::path root = TestRoot());
  ~ScopedModel();
  ScopedModel(const ScopedModel&) = delete;
  ScopedModel& operator=(const ScopedModel&) = delete;

  const std::string& name() const { return name_; }
  fs::path inf() const;                      // the model's inf folder
  fs::path File(const std::string& name) const { return inf() / name; }
  fs::path RcFile() const;                   // inf/qx<name>rc
  fs::path FuncFile() const;                 // inf/qx<name>func
  // Copies the bundled qv7400 files in, renamed for this model.
  void CopyBundledModel() const;
  // A symlink "qxprintconf_<name>" to the test build of the tool, in `dir`.
  fs::path ToolLink(const fs::path& dir) const;

 private:
  fs::path root_;
  std::string name_;
};

// Why the renderer qxrender is not there to test, or empty.
inline std::string RendererMissing() {
  return QX_WITH_RENDERER ? "" : "qxrender is not built (Debian: libgs-dev)";
}

// Why a test cannot run here, when something it needs is missing: the test
// is skipped, or fails where QX_REQUIRE_ALL_TESTS is set (CI), so that a
// machine that should run everything never passes by skipping.
#define QX_SKIP_IF_MISSING(why)                                                       \
  do {                                                                                \
    const std::string qxMissing = (why);                                              \
    if (!qxMissing.empty()) {                                                         \
      if (std::getenv("QX_REQUIRE_ALL_TESTS")) FAIL() << "cannot run: " << qxMissing; \
      GTEST_SKIP() << qxMissing;                                                      \
    }                                                                                 \
  } while (0)

}  // namespace qxtest
