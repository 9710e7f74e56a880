// SPDX-License-Identifier: Apache-2.0
// Starting the renderer and the filter, and receiving the spooler's signals.
#include "pages/childprocess.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "settings/modelpaths.h"

// Starts child programs with chosen descriptors and environment, follows them to their end, and
// turns signals into values that a loop can read. JobSignals blocks its signals and reads them
// from a descriptor; it has to exist before the first child starts, or a SIGCHLD could be missed.
// StartChild forks and execs, with PrepareChild undoing that blocking in the child. A ChildProcess
// then holds the pid, and a SIGCHLD from JobSignals tells the caller to use Reap.
extern char** environ;

namespace qx::pages {

using namespace qx::base;
using namespace qx::settings;

namespace {

// Ignored in the children, and an ignored signal stays ignored across execve: the parent alone
// acts on a cancel and decides what to send on.
constexpr int kCancelSignals[] = {SIGHUP, SIGINT, SIGQUIT};

// Between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const char* path, char* const* argv, char* const* envp, int in,
                            int out) {
  if (!PrepareChild(in, out)) ::_exit(kExitCannotRun);
  ::execve(path, argv, envp);
  ::_exit(kExitCannotRun);
}

}  // namespace

bool PrepareChild(int in, int out) {
  for (int sig : kCancelSignals) ::signal(sig, SIG_IGN);
  for (int sig : {SIGTERM, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
  sigset_t none;
  // The mask survives execve too; with JobSignals' blocking left in place, a SIGTERM to the child
  // would stay pending.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  return (in == STDIN_FILENO || ::dup2(in, STDIN_FILENO) >= 0) &&
         (out == STDOUT_FILENO || ::dup2(out, STDOUT_FILENO) >= 0);
}

JobSignals::JobSignals() {
  // An inherited "ignore" would make children vanish unreaped.
  ::signal(SIGCHLD, SIG_DFL);
  sigemptyset(&blocked_);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) sigaddset(&blocked_, sig);
  ::sigprocmask(SIG_BLOCK, &blocked_, nullptr);
  // signalfd delivers only signals that are blocked, hence the order. Pending signals of one kind
  // merge, so one SIGCHLD may stand for several children.
  signals_.reset(::signalfd(-1, &blocked_, SFD_CLOEXEC));
}

// Returns the signal's number, 0 when fd has data or has closed, or kWaitedTooLong. A negative
// timeout waits without end, and a negative fd watches the signals alone.
int JobSignals::NextOrReadable(int fd, int timeoutMs) {
  pollfd watched[2] = {{signals_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      // Rounded up: 0.4 ms left waits 1 ms, where rounding down would give 0 and report the time
      // as up too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return kWaitedTooLong;
      wait = static_cast<int>(left.count());
    }
    if (::poll(watched, fd < 0 ? 1 : 2, wait) <= 0) continue;  // EINTR (a stop and continue), or the time is up
    signalfd_siginfo info;
    // Read before fd is looked at, so a cancel wins over a page that arrives with it.
    if ((watched[0].revents & POLLIN) && ::read(signals_.get(), &info, sizeof info) == sizeof info) {
      return static_cast<int>(info.ssi_signo);
    }
    if (fd >= 0 && watched[1].revents != 0) return 0;
  }
}

// The pointers lead into words, which must outlive them and stay unchanged until the exec.
std::vector<char*> ExecPointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

Result<pid_t> StartChild(const ChildCommand& command) {
  // Built before the fork, since allocating memory in the child is not async-signal-safe.
  std::vector<std::string> argWords{command.path};
  argWords.insert(argWords.end(), command.args.begin(), command.args.end());
  std::vector<std::string> envWords = command.env;
  std::vector<char*> argv = ExecPointers(argWords);
  std::vector<char*> envp = ExecPointers(envWords);
  pid_t pid = ::fork();
  if (pid == 0) {
    ExecChild(command.path.c_str(), argv.data(), envp.data(), command.stdinFd, command.stdoutFd);
  }
  if (pid < 0) return Failure{std::strerror(errno), errno};
  return pid;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = std::exchange(other.pid_, -1);
    stopSignal_ = other.stopSignal_;
    status_ = other.status_;
    ended_ = other.ended_;
  }
  return *this;
}

void ChildProcess::Signal(int signal) const {
  // Once reaped, a pid can be given to another process, so nothing is sent after the end.
  if (running()) ::kill(pid_, signal);
}

void ChildProcess::Reap() {
  if (running() && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
}

void ChildProcess::Wait() {
  while (running() && ::waitpid(pid_, &status_, 0) < 0) {
    if (errno != EINTR) break;
  }
  ended_ = true;
}

void ChildProcess::WaitUnless(const CancelCheck& stop) {
  // From a millisecond up to the poll: a child about to end (a renderer
  // whose pages have ended) is reaped at once, one that goes on is looked
  // at 20 times a second.
  std::chrono::milliseconds pause{1};
  for (Reap(); running() && !Cancelled(stop); Reap()) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kStopPoll);
  }
  Stop();
}

void ChildProcess::Stop() {
  if (!running()) return;
  Signal(stopSignal_);
  Wait();
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

std::vector<std::string> EnvironmentWith(std::vector<std::string> env, const std::string& name,
                                         const std::string& value) {
  std::string prefix = name + "=";
  // The '=' in the prefix keeps "TITLE" from removing "TITLES=x". An empty value leaves the
  // variable unset.
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  if (!value.empty()) env.push_back(prefix + value);
  return env;
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs(path && *path ? path : "/bin:/usr/bin");
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

std::string BesideThisProgram(const std::string& name) {
  char self[kMaxPathLength + 1];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  // readlink adds no terminator, so n bounds the path; "/opt/x/tool" is then cut after its last
  // '/' to give "/opt/x/" before the name.
  std::string_view path(self, static_cast<std::size_t>(n));
  return std::string(path.substr(0, path.rfind('/') + 1)) + name;
}

bool HasRecord(int fd) {
  char byte;
  // Peeking leaves the record for the real reader. A closed channel gives 0 and an empty one -1,
  // both false.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace qx::pages
