// SPDX-License-Identifier: Apache-2.0
// Running the test build of the print filter from outside: a model folder of
// its own with the given settings, a small paper info file and a private
// TMPDIR; and a child process that a test can feed, watch and signal while it
// runs. Header-only, shared by the filter_*_test files.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jobref.h"
#include "testutil.h"

namespace filtertest {

inline constexpr char kReady[] = "INFO: The printer is ready to print.\n";

// A job of the default settings with the given raster size.
inline qxref::Job JobOf(int width, int height) {
  qxref::Job job;
  job.rasterWidth = width;
  job.rasterHeight = height;
  return job;
}

namespace fs = std::filesystem;
using Env = qxtest::EnvChanges;

inline std::string Input(const std::vector<qxref::Image>& pages) {
  std::string input;
  for (const auto& page : pages) input += qxref::Ppm(page);
  return input;
}

// Byte-for-byte equality that names the first difference instead of printing
// two large binary strings.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  auto near = [at](const std::string& s) {
    std::string shown;
    for (std::size_t i = at; i < s.size() && i < at + 16; ++i) {
      shown += std::to_string(static_cast<unsigned char>(s[i])) + " ";
    }
    return shown;
  };
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
         << at << ": actual [" << near(actual) << "] expected [" << near(expected) << "]";
}

// How many whole pieces of a job (qxref::JobPieces) `sent` is, or nullopt
// when it is not a run of whole pieces from the start.
inline std::optional<std::size_t> WholePieces(const std::string& sent,
                                              const std::vector<std::string>& pieces) {
  std::size_t at = 0, count = 0;
  while (at < sent.size() && count < pieces.size() &&
         sent.compare(at, pieces[count].size(), pieces[count]) == 0) {
    at += pieces[count++].size();
  }
  if (at != sent.size()) return std::nullopt;
  return count;
}

inline std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// Whatever the filter writes, when it writes anything, is a job the job
// inspector accepts: whole, or cut short by a cancel.
inline void ExpectInspectorAccepts(const std::string& job) {
  if (job.empty()) return;
  auto result = qxtest::Run({QX_JOBINFO}, {job, {}});
  EXPECT_EQ(result.status, 0) << "qxjobinfo: " << result.err;
}

class FilterSetup {
 public:
  // `settings`: the lines after the section header, which names the model.
  // `paperRecords`: the records after the paper info file's header line.
  // `reach`: Everyone for a filter run as another user (ChildOptions::withoutRoot),
  // who gets a copy of the program and files outside the build tree.
  explicit FilterSetup(const std::string& settings = "",
                       const std::string& paperRecords = "A4: 8 4\n",
                       qxtest::Reach reach = qxtest::Reach::Owner)
      : install_(reach == qxtest::Reach::Everyone ? std::make_optional<qxtest::SharedInstall>()
                                                  : std::nullopt),
        model_(install_ ? install_->Root() : qxtest::TestRoot()),
        scratch_(reach),
        tmpdir_(scratch_.path() / "tmp"),
        paperInf_(scratch_.path() / "paperinf") {
    model_.CopyBundledModel();
    fs::create_directory(tmpdir_);
    Settings(settings);
    PaperRecords(paperRecords);
    if (install_) {
      qxtest::LetEveryoneRead(install_->path());
      qxtest::LetEveryoneRead(scratch_.path());
    }
  }

  void Settings(const std::string& lines) const {
    qxtest::WriteFile(model_.RcFile(), "[" + model_.name() + "]\n" + lines);
  }
  void PaperRecords(const std::string& records) const {
    qxtest::WriteFile(paperInf_, "QV7400 paperinf 300dpi RGB24\n" + records);
  }

  const qxtest::ScopedModel& model() const { return model_; }
  const fs::path& scratch() const { return scratch_.path(); }
  const fs::path& tmpdir() const { return tmpdir_; }  // the filter's TMPDIR
  const fs::path& paperInf() const { return paperInf_; }

  std::vector<std::string> Args() const {
    fs::path program = install_ ? install_->Bin("rastertoquorvex") : qxtest::TestBin("rastertoquorvex");
    return {program, "-rc", model_.RcFile(), "-pi", paperInf_};
  }
  // OWNER and TITLE unset and TMPDIR private, then `extra` on top.
  Env Environment(const Env& extra = {}) const {
    Env env{{"OWNER", std::nullopt}, {"TITLE", std::nullopt}, {"TMPDIR", tmpdir_.string()}};
    if (install_) {
      Env moved = install_->Env();
      env.insert(env.end(), moved.begin(), moved.end());
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  qxtest::RunResult Run(const std::string& input, const Env& extra = {}) const {
    qxtest::RunResult result = qxtest::Run(Args(), {input, Environment(extra)});
    ExpectInspectorAccepts(result.out);
    return result;
  }

 private:
  std::optional<qxtest::SharedInstall> install_;
  qxtest::ScopedModel model_;
  qxtest::TempDir scratch_;
  fs::path tmpdir_;
  fs::path paperInf_;
};

struct ChildOptions {
  Env env;
  int stdoutFd = -1;          // the child's standard output; -1: a pipe read here
  rlim_t addressSpace = 0;    // RLIMIT_AS in the child, 0 for none
  rlim_t fileSize = 0;        // RLIMIT_FSIZE in the child (SIGXFSZ ignored), 0 for none
  bool withoutRoot = false;   // a test run as root runs the child as user 65534
};

// A running program whose standard input is a pipe held open by the test.
// It leads a process group of its own, as a spooler's job does, and that
// whole group is killed when the object goes, however the test ends: what
// the program started (a stand-in's `sleep 60`, Ghostscript) is not left
// running when an assertion fails.
class Child {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kPatience{60};  // only ever reached by a hang

  Child(const std::vector<std::string>& argv, const ChildOptions& options) {
    int in[2], out[2] = {-1, -1}, err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC) ||
        (options.stdoutFd < 0 && ::pipe2(out, O_CLOEXEC))) {
      throw std::runtime_error("pipe failed");
    }
    ::signal(SIGPIPE, SIG_IGN);  // the child may close its input early
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) Exec(argv, options, in[0], options.stdoutFd < 0 ? out[1] : options.stdoutFd, err[1]);
    ::setpgid(pid_, pid_);  // as the child does, so that the group is there however soon this ends
    ::close(in[0]);
    ::close(err[1]);
    if (out[1] >= 0) ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::fcntl(in_, F_SETFL, O_NONBLOCK);
  }

  ~Child() {
    // Until the child is reaped its number names only its own group; once
    // it is, only while members of that group are left.
    if (pid_ > 0 && (!exited_ || groupLeftOver_)) ::kill(-pid_, SIGKILL);
    if (pid_ > 0 && !exited_) ::waitpid(pid_, nullptr, 0);
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes all of `data` to the child's input, collecting its output meanwhile.
  bool Feed(const std::string& data) {
    std::size_t sent = 0;
    bool broken = false;
    bool done = Pump([&] {
      while (sent < data.size()) {
        ssize_t n = ::write(in_, data.data() + sent, data.size() - sent);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        if (n <= 0) return broken = true;
        sent += static_cast<std::size_t>(n);
      }
      return true;
    }, true);
    return done && !broken;
  }

  void CloseInput() {
    ::close(in_);
    in_ = -1;
  }

  // Collects output until `done()` holds; false if it never does.
  bool WaitUntil(const std::function<bool()>& done) { return Pump(done, false); }

  // Collects everything until the child has closed its outputs and ended.
  bool Finish() {
    return Pump([&] {
      if (out_ >= 0 || err_ >= 0) return false;
      int status = 0;
      rusage usage{};
      if (::wait4(pid_, &status, WNOHANG, &usage) != pid_) return false;
      exited_ = true;
      groupLeftOver_ = ::kill(-pid_, 0) == 0;
      peakKb_ = usage.ru_maxrss;
      ExpectInspectorAccepts(out_text_);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }, false);
  }

  // True while the child sleeps, which for the filter means it waits for input.
  bool Sleeping() const {
    std::string stat = qxtest::ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
  }

  // Bytes written to the input that the child has not read yet.
  int UnreadInput() const {
    int bytes = 0;
    ::ioctl(in_, FIONREAD, &bytes);
    return bytes;
  }

  void Signal(int signal) const { ::kill(pid_, signal); }
  // To the child and everything it started.
  void SignalGroup(int signal) const { ::kill(-pid_, signal); }
  pid_t pid() const { return pid_; }

  // What the descriptors the running child holds open refer to.
  std::vector<std::string> OpenDescriptors() const {
    std::vector<std::string> targets;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
      targets.push_back(fs::read_symlink(entry.path(), error).string());
    }
    return targets;
  }

  // The files the running child holds open right in `dir`, not in folders
  // below it (a scratch folder may lie in /tmp), as their links read
  // ("<dir>/#12 (deleted)" for an unnamed file).
  std::vector<std::string> OpenFilesIn(const fs::path& dir) const {
    const std::string prefix = dir.string() + "/";
    std::vector<std::string> files;
    for (const std::string& target : OpenDescriptors()) {
      if (target.rfind(prefix, 0) == 0 && target.find('/', prefix.size()) == std::string::npos) {
        files.push_back(target);
      }
    }
    return files;
  }

  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }
  int status() const { return status_; }  // exit status, or 128 + signal
  long peakKb() const { return peakKb_; }  // peak resident memory, once finished

 private:
  [[noreturn]] static void Exec(const std::vector<std::string>& argv, const ChildOptions& options,
                                int in, int out, int err) {
    qxtest::SetUpChild(in, out, err, options.env);
    ::setpgid(0, 0);
    if (options.addressSpace) {
      rlimit limit{options.addressSpace, options.addressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (options.fileSize) {
      rlimit limit{options.fileSize, options.fileSize};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    if (options.withoutRoot && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    qxtest::ExecChild(argv);
  }

  // Reads what the child writes until `step()` returns true or patience runs
  // out. With `writing`, `step` is also tried whenever the input can take more.
  bool Pump(const std::function<bool()>& step, bool writing) {
    const auto deadline = Clock::now() + kPatience;
    while (true) {
      if (step()) return true;
      if (Clock::now() > deadline) return false;
      pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {writing ? in_ : -1, POLLOUT, 0}};
      ::poll(fds, 3, 5);
      Collect(out_, out_text_, fds[0].revents);
      Collect(err_, err_text_, fds[1].revents);
    }
  }

  static void Collect(int& fd, std::string& sink, short revents) {
    if (fd < 0 || !revents) return;
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  bool groupLeftOver_ = false;  // members of its group outlived the reaped child
  int status_ = -1;
  long peakKb_ = 0;
  std::string out_text_, err_text_;
};

}  // namespace filtertest
