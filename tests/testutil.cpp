// SPDX-License-Identifier: Apache-2.0
// Test helpers: process runner, scratch folders, model folders.
#include "testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qxtest {

namespace {

// Runs programs for the tests and prepares the folders and files they work on. Run forks, the
// child goes through SetUpChild and ExecChild, and the parent feeds and drains the pipes in Pump,
// lets WaitForChild enforce the time limit and then reaps the child itself. One deadline spans
// both steps. TempDir and ScopedModel remove their folders when destroyed, and the install helpers
// go through Run too. Preparation that fails throws, while a program that fails is reported in the
// result's status.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

using Clock = std::chrono::steady_clock;

// How long poll may wait before `deadline` (none: for ever).
int PollWait(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  // The cast cuts toward zero: with 0.6 ms left poll gets 0, and Pump loops without sleeping until
  // the deadline. A negative rest must also become 0, because poll takes a negative number as no
  // limit.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Feeds the input and collects both outputs until the child closes them;
// false when the deadline came first. Closes the descriptors either way.
bool Pump(int in, int out, int err, const std::string& input, RunResult& result,
          const std::optional<Clock::time_point>& deadline) {
  std::size_t sent = 0;
  if (input.empty()) {
    ::close(in);
    in = -1;
  }
  while (out >= 0 || err >= 0 || in >= 0) {
    if (deadline && Clock::now() >= *deadline) {
      for (int fd : {in, out, err}) {
        if (fd >= 0) ::close(fd);
      }
      return false;
    }
    // poll skips entries whose descriptor is negative and clears their revents, so a closed pipe
    // can keep its place as -1.
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    const int ready = ::poll(fds, 3, PollWait(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (ready == 0) continue;
    if (in >= 0 && fds[0].revents) {
      ssize_t n = ::write(in, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // A child that stops reading gives EPIPE here. The rest of the input is then dropped by
      // counting it as sent, which closes the pipe below and lets the loop go on to the outputs.
      if (n < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();
      if (sent == input.size()) {
        ::close(in);
        in = -1;
      }
    }
    int* fdsToRead[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // A hangup sets revents too. Bytes still in the pipe are read first, then read gives 0 and
      // the descriptor is closed.
      if (*fdsToRead[i] < 0 || !fds[i + 1].revents) continue;
      char buffer[65536];
      ssize_t n = ::read(*fdsToRead[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(*fdsToRead[i]);
        *fdsToRead[i] = -1;
      }
    }
  }
  return true;
}

// Waits until the child has ended, without reaping it; kills it once the
// deadline has passed (at once with `late`). False when it had to be killed.
bool WaitForChild(pid_t pid, const std::optional<Clock::time_point>& deadline, bool late) {
  // Without a deadline there is nothing to enforce; the blocking waitpid in Run does the waiting.
  if (!deadline) return true;
  while (!late) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child for waitpid in Run, which needs its status. With WNOHANG the
    // call also succeeds when nothing has ended, and only si_pid, still 0, tells the two apart.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    late = Clock::now() >= *deadline;
    if (!late) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  return false;
}

}  // namespace

void SetUpChild(int in, int out, int err, const EnvChanges& env) {
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  for (const auto& [name, value] : env) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// Needs a full path in the first element, as execv does not search PATH. An ignored SIGPIPE would
// survive the exec, so it is reset. If execv fails, the child leaves with 127 through _exit,
// without running the exit handlers copied from the test program.
void ExecChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(args[0], args.data());
  ::_exit(127);
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the new program. If it inherited the write end of
  // its own input, it would never see the end of that input.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    SetUpChild(in[0], out[1], err[1], options.env);
    ExecChild(argv);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A blocking write of a large input could hang for good: the child may itself be stuck on a full
  // output pipe that Pump would no longer drain.
  SetNonBlocking(in[1]);
  // Lets a write to a child that has gone fail with EPIPE instead of ending the test program.
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  RunResult result;
  std::optional<Clock::time_point> deadline;
  if (options.timeout.count() > 0) deadline = Clock::now() + options.timeout;
  const bool outputsClosed = Pump(in[1], out[0], err[0], options.input, result, deadline);
  ::signal(SIGPIPE, oldPipe);
  // Outputs still open at the deadline mean the time is used up, so the child is killed without
  // another look.
  result.timedOut = !WaitForChild(pid, deadline, !outputsClosed);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported as a shell does it: SIGKILL, number 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream data;
  // For an empty file this sets the fail bit on the string stream, but str() still returns an
  // empty string.
  data << file.rdbuf();
  return data.str();
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + path.string());
  file << data;
}

std::vector<ProcessInfo> AllProcesses() {
  std::vector<ProcessInfo> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = ReadFile(entry.path() / "stat");
    } catch (const std::exception&) {
      continue;  // ended meanwhile
    }
    // "<pid> (<name>) <state> <parent> <group> ...": the name may hold anything.
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessInfo process;
    process.pid = std::stoi(pid);
    // Taken from the first opening to the last closing parenthesis, as a name may contain both:
    // "12 (a) b) S 1 12" gives "a) b".
    process.name = stat.substr(open + 1, close - open - 1);
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &process.state, &process.parent, &process.group) != 3) {
      continue;
    }
    found.push_back(std::move(process));
  }
  return found;
}

fs::path TestBin(const std::string& program) { return fs::path(QX_TEST_BIN) / program; }
fs::path SourceDir() { return QX_SOURCE_DIR; }
fs::path TestRoot() { return QX_TEST_ROOT; }

namespace {

// Whether users other than the owner may pass through `dir` and every folder above it.
bool OthersCanPass(fs::path dir) {
  // One closed folder on the way is enough for false: /home/u/tmp fails when /home/u has mode
  // 0700, whatever the mode of tmp.
  for (dir = fs::absolute(dir); ; dir = dir.parent_path()) {
    struct stat info{};
    if (::stat(dir.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    if (dir == dir.root_path()) return true;
  }
}

}  // namespace

void LetEveryoneRead(const fs::path& tree) {
  constexpr fs::perms kRead = fs::perms::group_read | fs::perms::others_read;
  constexpr fs::perms kPass = fs::perms::group_exec | fs::perms::others_exec;
  auto open = [&](const fs::path& path) {
    fs::file_status status = fs::symlink_status(path);
    // Setting permissions follows links and would change the target, which may lie outside the
    // tree.
    if (fs::is_symlink(status)) return;
    // Execute is added only to folders and to files their owner can execute: 0700 becomes 0755,
    // 0600 becomes 0644.
    bool passable = fs::is_directory(status) || (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    fs::permissions(path, passable ? kRead | kPass : kRead, fs::perm_options::add);
  };
  open(tree);
  for (const auto& entry : fs::recursive_directory_iterator(tree)) open(entry.path());
}

TempDir::TempDir(Reach reach) {
  const char* tmpdir = std::getenv("TMPDIR");
  fs::path base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  if (reach == Reach::Everyone && !OthersCanPass(base)) base = "/tmp";
  std::string pattern = (base / "qxtest.XXXXXX").string();
  // Replaces the six X in place and makes the folder with mode 0700, which is why Reach::Everyone
  // has to widen it afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + base.string());
  path_ = pattern;
  if (reach == Reach::Everyone) {
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

SharedInstall::SharedInstall() {
  fs::create_directories(Bin(""));
  fs::create_directories(Root());
  for (const char* program : {"rastertoquorvex", "qxlprfilter", "qxprintconf"}) {
    fs::copy_file(TestBin(program), Bin(program));
  }
  // The wrapper's renderer, beside it, where it is built.
  if (fs::exists(TestBin("qxrender"))) fs::copy_file(TestBin("qxrender"), Bin("qxrender"));
}

ScopedModel::ScopedModel(fs::path root) : root_(std::move(root)) {
  static std::atomic<int> counter{0};
  // The process id keeps test programs running side by side apart, the counter the models within
  // one: process 4321 starts with m4321_0.
  name_ = "m" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  fs::create_directories(inf());
}

ScopedModel::~ScopedModel() {
  std::error_code ignored;
  fs::remove_all(root_ / name_, ignored);
}

fs::path ScopedModel::inf() const { return root_ / name_ / "inf"; }
fs::path ScopedModel::RcFile() const { return File("qx" + name_ + "rc"); }
fs::path ScopedModel::FuncFile() const { return File("qx" + name_ + "func"); }

void ScopedModel::CopyBundledModel() const {
  fs::path bundled = SourceDir() / "models" / "qv7400" / "inf";
  for (const char* file : {"ImagingArea", "PaperDimension", "paperinf"}) {
    fs::copy_file(bundled / file, File(file), fs::copy_options::overwrite_existing);
  }
  fs::copy_file(bundled / "qxqv7400func", FuncFile(), fs::copy_options::overwrite_existing);
  std::string rc = ReadFile(bundled / "qxqv7400rc");
  // Swaps everything up to the first closing bracket for this model's section header. With no
  // bracket, find gives npos, adding 1 wraps to 0, and the header is put in front of the text.
  rc.replace(0, rc.find(']') + 1, "[" + name_ + "]");
  WriteFile(RcFile(), rc);
}

fs::path ScopedModel::ToolLink(const fs::path& dir) const {
  fs::path link = dir / ("qxprintconf_" + name_);
  fs::create_symlink(TestBin("qxprintconf"), link);
  return link;
}

RunResult InstallBuild(const fs::path& stage, const fs::path& prefix) {
  // flock makes installs from several test processes take turns on the one build folder. DESTDIR
  // goes in front of the prefix: stage /tmp/s and prefix /opt/x install to /tmp/s/opt/x.
  return Run({"/usr/bin/flock", (fs::path(QX_BUILD_DIR) / "install.lock").string(), QX_CMAKE, "--install",
              QX_BUILD_DIR, "--prefix", prefix.string()},
             {"", {{"DESTDIR", stage.string()}}});
}

RunResult InstallUnderPrefix(const fs::path& stage, const fs::path& prefix) {
  RunResult installed = InstallBuild(stage, prefix);
  // relative_path drops the leading slash; joining an absolute prefix to the stage would give the
  // prefix alone. The prefix must not exist yet, and the link stays until the caller removes it.
  if (installed.status == 0) fs::create_directory_symlink(stage / prefix.relative_path(), prefix);
  return installed;
}

}  // namespace qxtest
