// Helpers shared by the tests: running a built program from outside, scratch
// folders, and per-test model folders below the test printers root.
#pragma once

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
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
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
  int group = 0;  // process group
};
// Every process of the machine; those that end while being read are left out.
std::vector<ProcessInfo> AllProcesses();

// Paths of the programs built for the tests and of the source tree.
fs::path TestBin(const std::string& program);
fs::path SourceDir();
fs::path TestRoot();  // the printers root the test programs were built with

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A model folder "<test root>/<name>/inf" with a name unique to this process,
// so tests running in parallel never share one; removed at the end.
class ScopedModel {
 public:
  ScopedModel();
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
  std::string name_;
};

}  // namespace qxtest
