// Starting, confining, watching and reaping the renderer.
#include "sandbox/renderer.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "sandbox/confinement.h"
#include "sandbox/documentcopy.h"
#include "sandbox/programfile.h"
#include "sandbox/renderuser.h"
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
[[noreturn]] void RunConfined(const Confinement& confinement, const LaunchCall& launch, int in, int out,
                              int errors) {
  if (!PrepareChild(in, out) || !SetStandardError(errors)) ::_exit(kExitCannotRun);
  // Only the document, the page channel and standard error go with it.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  if (const char* step = Confine(confinement)) {
    Say("qxrender: cannot be confined: ");
    Say(step);
    Say(" failed\n");
    ::_exit(kExitCannotRun);
  }
  ::syscall(SYS_execveat, launch.programFd, launch.emptyPath, launch.argv, launch.envp, AT_EMPTY_PATH);
  ::_exit(kExitCannotRun);
}

}  // namespace

Renderer::Renderer() : path_(BesideThisProgram(kRendererName)) {}

bool Renderer::Found() const { return ::access(path_.c_str(), X_OK) == 0; }

Status Renderer::OpenChannel() {
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
    return Failure{std::strerror(errno), errno};
  }
  pages_.reset(channel[0]);
  channelEnd_.reset(channel[1]);
  return Ok();
}

Status Renderer::Start(const std::vector<std::string>& args, int documentFd, const RenderLimits& limits,
                       MessageSink& messages) {
  UniqueFd channelEnd = std::move(channelEnd_);  // the renderer's alone, so that its end ends the pages
  const UniqueFd errors = std::move(errors_);     // the same: its reader sees the end with the renderer's
  Result<ProgramFile> program = OpenProgram(path_);
  if (!program) return program.failure();
  Result<std::optional<RenderUser>> user = RenderUserToSwitchTo(messages);
  if (!user) return user.failure();
  UniqueFd copy;
  if (*user && !ReadableBy(documentFd, (*user)->uid, (*user)->gid)) {
    Result<UniqueFd> readable = ReadableCopy(documentFd);
    if (!readable) return readable.failure();
    copy = std::move(*readable);
    documentFd = copy.get();
  }
  std::vector<std::string> argWords{path_};
  argWords.insert(argWords.end(), args.begin(), args.end());
  // Without a folder of its own, it gets none rather than the shared one.
  Result<RenderTempFolder> tempFolder = RenderTempFolder::Make(*user);
  if (!tempFolder) {
    messages.Info("The renderer has no folder for temporary files: %s", tempFolder.message().c_str());
  }
  const std::string tempPath = tempFolder ? tempFolder->path() : kNoTempFolder;
  std::vector<std::string> envWords = CurrentEnvironment();
  // Ghostscript reads TMPDIR, then TEMP.
  for (const char* name : {"TMPDIR", "TEMP"}) envWords = EnvironmentWith(std::move(envWords), name, tempPath);
  std::vector<char*> argv = ExecPointers(argWords);
  std::vector<char*> envp = ExecPointers(envWords);
  const LaunchCall launch{program->program.get(), kEmptyPath, argv.data(), envp.data()};
  Result<SyscallFilter> filter = SyscallFilter::ForRenderer(launch, FileChangesForThisKernel());
  if (!filter) return filter.failure();
  const Confinement confinement{*user, limits,
                                {documentFd, program->program.get(), program->interpreter.get(),
                                 tempFolder ? tempFolder->fd() : -1},
                                &*filter, ::getpid()};
  const pid_t pid = ::fork();
  if (pid == 0) RunConfined(confinement, launch, documentFd, channelEnd.get(), errors.get());
  if (pid < 0) return Failure{std::strerror(errno), errno};
  process_ = ChildProcess(pid, SIGKILL);
  if (tempFolder) tempFolder_ = std::move(*tempFolder);
  return Ok();
}

void Renderer::Reap() {
  process_.Reap();
  if (started() && !running()) tempFolder_.Remove();
}

bool Renderer::Wait() {
  pages_.reset();
  process_.Wait();
  tempFolder_.Remove();
  return started() && WIFEXITED(status()) && WEXITSTATUS(status()) == 0;
}

}  // namespace qx::sandbox
