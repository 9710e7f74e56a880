// SPDX-License-Identifier: Apache-2.0
// Starting a program confined: everything that allocates is made before the
// fork, the child only makes system calls.
#include "sandbox/confinedlaunch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pages/childprocess.h"
#include "sandbox/confinement.h"
#include "sandbox/programfile.h"
#include "sandbox/syscallfilter.h"

namespace qx::sandbox {

using namespace qx::base;
using namespace qx::pages;

namespace {

// The exec's empty path: one address, the same in the child.
constexpr char kEmptyPath[] = "";

void Say(const char* text) {
  (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// `errors` as standard error, if there is one.
bool SetStandardError(int errors) {
  if (errors < 0) return true;
  if (errors == STDERR_FILENO) return ::fcntl(errors, F_SETFD, 0) == 0;
  return ::dup2(errors, STDERR_FILENO) >= 0;
}

// Between fork and exec: only system calls.
[[noreturn]] void RunConfined(const Confinement& confinement, const LaunchCall& launch, const char* name, int in,
                              int out, int errors) {
  if (!PrepareChild(in, out) || !SetStandardError(errors)) ::_exit(kExitCannotRun);
  // Only the document, the output and standard error go with it.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  if (const char* step = Confine(confinement)) {
    Say(name);
    Say(": cannot be confined: ");
    Say(step);
    Say(" failed\n");
    ::_exit(kExitCannotRun);
  }
  ::syscall(SYS_execveat, launch.programFd, launch.emptyPath, launch.argv, launch.envp, AT_EMPTY_PATH);
  ::_exit(kExitCannotRun);
}

}  // namespace

Result<pid_t> StartConfined(const ConfinedCommand& command) {
  Result<ProgramFile> program = OpenProgram(command.path);
  if (!program) return program.failure();
  const std::string name = command.path.substr(command.path.rfind('/') + 1);
  std::vector<std::string> argWords{command.path};
  argWords.insert(argWords.end(), command.args.begin(), command.args.end());
  std::vector<std::string> envWords = command.env;
  std::vector<char*> argv = ExecPointers(argWords);
  std::vector<char*> envp = ExecPointers(envWords);
  const LaunchCall launch{program->program.get(), kEmptyPath, argv.data(), envp.data()};
  Result<SyscallFilter> filter = SyscallFilter::ForRenderer(launch, FileChangesForThisKernel());
  if (!filter) return filter.failure();
  const Confinement confinement{command.user, command.limits,
                                {command.in, program->program.get(), program->interpreter.get(), command.tempFolder},
                                &*filter, ::getpid()};
  const pid_t pid = ::fork();
  if (pid == 0) RunConfined(confinement, launch, name.c_str(), command.in, command.out, command.errors);
  if (pid < 0) return Failure{std::strerror(errno), errno};
  return pid;
}

}  // namespace qx::sandbox
