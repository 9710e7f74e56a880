// SPDX-License-Identifier: Apache-2.0
// The wrapper's children and the spooler's signals.
//
// When a job is removed, LPRng sends SIGHUP, SIGINT and SIGQUIT (then
// SIGCONT) to the whole process group of the job, and does not wait for it.
// The filter cancels cleanly on SIGTERM only. So the wrapper takes those
// signals for itself (blocked, and read with sigwaitinfo), its children are
// started with them ignored, and the wrapper turns them into one SIGTERM for
// the filter. The renderer is stopped only once the filter has ended, so that
// the filter never mistakes the renderer's end for the end of the document.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "base/cancelcheck.h"
#include "base/result.h"
#include "base/uniquefd.h"

namespace qx::pages {

// The exit status of a child that could not be run, as a shell gives it: the
// wrapper's child when execve fails, and the system's loader when a library
// the program needs is missing.
inline constexpr int kExitCannotRun = 127;

// Blocks the cancel signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM) and SIGCHLD
// for the rest of the process's life, so that none of them is lost or acts on
// its own: one that comes after the job has ended (LPRng sends another SIGINT
// a little later) must not kill the wrapper on its way out. They are read
// through a signal descriptor, so that a wait can also watch a pipe.
class JobSignals {
 public:
  JobSignals();
  JobSignals(const JobSignals&) = delete;
  JobSignals& operator=(const JobSignals&) = delete;

  // False when the signal descriptor could not be made (errno tells why).
  bool ready() const { return signals_.valid(); }
  // Waits for the next one of them and returns its number.
  int Next() { return NextOrReadable(-1); }
  // The same, but returns 0 as soon as `fd` has data or its writers are gone
  // (a negative `fd` is not watched), and kWaitedTooLong when neither came
  // within `timeoutMs` (negative: no limit).
  int NextOrReadable(int fd, int timeoutMs = -1);
  static constexpr int kWaitedTooLong = -1;

 private:
  sigset_t blocked_{};
  base::UniqueFd signals_;
};

// A started child, stopped and reaped on every way out: one still running
// when its owner goes gets `stopSignal` and is waited for, so that no job
// leaves a process behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(pid_t pid, int stopSignal) : pid_(pid), stopSignal_(stopSignal) {}
  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess() { Stop(); }

  bool started() const { return pid_ > 0; }
  bool running() const { return started() && !ended_; }
  // Its wait status, once it has ended.
  int status() const { return status_; }
  // Sends `signal` while it runs.
  void Signal(int signal) const;
  // Notes its end if it has ended, without waiting.
  void Reap();
  // Waits for its end.
  void Wait();
  // Waits for its end, asking `stop` meanwhile: once it says yes, the child
  // gets its stop signal and is reaped. It is asked first, then at most
  // kStopPoll apart; a child that ends by itself is seen within a few
  // milliseconds.
  void WaitUnless(const base::CancelCheck& stop);
  static constexpr std::chrono::milliseconds kStopPoll{50};

 private:
  void Stop();

  pid_t pid_ = -1;
  int stopSignal_ = 0;
  int status_ = 0;
  bool ended_ = false;
};

struct ChildCommand {
  std::string path;               // program to run
  std::vector<std::string> args;  // its arguments, without the program name
  std::vector<std::string> env;   // its whole environment, "NAME=value"
  int stdinFd = 0;
  int stdoutFd = 1;
};

// The words as exec takes them: pointers into `words`, then a null.
std::vector<char*> ExecPointers(std::vector<std::string>& words);

// In a child between fork and exec: the signals as StartChild leaves them,
// and `in` and `out` as standard input and output. False when a descriptor
// could not be moved. Only async-signal-safe calls.
bool PrepareChild(int in, int out);

// Starts the command with the cancel signals ignored, SIGTERM, SIGCHLD and
// SIGPIPE at their defaults, and no signal blocked. Its pid, or the
// system's reason (the errno value its number).
base::Result<pid_t> StartChild(const ChildCommand& command);

// The environment of this process with `name` set to `value`, or taken out
// when `value` is empty.
std::vector<std::string> EnvironmentWith(std::vector<std::string> env, const std::string& name,
                                         const std::string& value);
std::vector<std::string> CurrentEnvironment();

// The program `name` in the folder of this program's own file: the helpers
// of the print path are found where this program was installed.
std::string BesideThisProgram(const std::string& name);

// Whether the peer of a socket has sent a record that waits to be read; no
// for one that has only closed its end.
bool HasRecord(int fd);

// A program named without a '/', found along PATH as execvp would find it;
// empty when there is none.
std::string FindInPath(const std::string& name);

}  // namespace qx::pages
